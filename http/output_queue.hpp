#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pergola::http {

// The bytes of an answer waiting to go out on a connection, in order: bytes copied into the
// queue's own storage, and bytes that stay with a shared owner (a cached static file) and are
// only referenced. Consecutive copied bytes form one piece, so a short answer is one contiguous
// run that leaves in one write.
//
//   OutputQueue queue;
//   queue.Append("HTTP/1.1 200 OK\r\n...");
//   queue.Append(file, *file);                // by reference, never copied
//   queue.ForEachPiece([&](std::string_view piece) { ...gather for writev... });
//   queue.Consume(written);
//
// Not thread-safe; a queue belongs to one connection.
class OutputQueue {
 public:
  // Copies `bytes` to the end of the queue.
  void Append(std::string_view bytes);
  // Queues `bytes`, which must lie inside storage kept alive by `owner`, by reference. A null
  // owner or empty bytes queue nothing.
  void Append(std::shared_ptr<const std::string> owner, std::string_view bytes);

  // Bytes queued in all, and of those the ones copied into the queue's storage.
  std::size_t size() const { return size_; }
  std::size_t owned_size() const { return owned_size_; }
  bool empty() const { return size_ == 0; }

  // Calls `visit(std::string_view)` for each piece in order. The views stay valid until the
  // queue is next changed.
  template <class Visit>
  void ForEachPiece(Visit&& visit) const {
    for (std::size_t i = first_; i < pieces_.size(); ++i) visit(View(pieces_[i]));
  }
  std::size_t piece_count() const { return pieces_.size() - first_; }
  // The first piece; empty when the queue is. Valid until the queue is next changed.
  std::string_view front() const {
    return piece_count() == 0 ? std::string_view() : View(pieces_[first_]);
  }

  // Drops the first `bytes` bytes (those a write has sent); all of them when it is larger.
  void Consume(std::size_t bytes);
  // Empties the queue; copied storage keeps its capacity for the next answer.
  void Clear();
  // Moves every piece of `other` to the end of this queue and empties `other`.
  void TakeFrom(OutputQueue& other);

 private:
  struct Piece {
    std::shared_ptr<const std::string> owner;  // null: the bytes lie in owned_ at `offset`
    const char* data = nullptr;                // shared bytes
    std::size_t offset = 0;
    std::size_t size = 0;
  };

  std::string_view View(const Piece& piece) const {
    return piece.owner ? std::string_view(piece.data, piece.size)
                       : std::string_view(owned_.data() + piece.offset, piece.size);
  }

  std::string owned_;
  std::vector<Piece> pieces_;
  std::size_t first_ = 0;  // pieces before it were consumed whole
  std::size_t size_ = 0;
  std::size_t owned_size_ = 0;
};

}  // namespace pergola::http
