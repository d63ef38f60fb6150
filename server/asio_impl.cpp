// Asio's compiled part, built once for the whole program (ASIO_SEPARATE_COMPILATION), so the
// server's other files include only declarations.
//
// A standard header comes first: Asio chooses between std::aligned_alloc and operator new for
// its recycled handler memory by a macro of the C++ library's configuration, and with nothing of
// the library included yet it would choose operator new here while every other file chooses
// aligned_alloc, so memory allocated there and freed here would not match.
#include <cstdlib>

#include <asio/impl/src.hpp>
