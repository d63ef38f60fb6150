// Asio's compiled part, built once for the whole program (ASIO_SEPARATE_COMPILATION), so the
// server's other files include only declarations.
#include <asio/impl/src.hpp>
