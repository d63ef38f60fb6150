#include "http/output_queue.hpp"

#include <utility>

namespace pergola::http {

void OutputQueue::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  // Bytes copied right after the last copied piece extend it, so a header and a short body
  // written one after the other stay one piece.
  if (piece_count() > 0 && !pieces_.back().owner &&
      pieces_.back().offset + pieces_.back().size == owned_.size()) {
    pieces_.back().size += bytes.size();
  } else {
    pieces_.push_back(Piece{nullptr, nullptr, owned_.size(), bytes.size()});
  }
  owned_.append(bytes);
  size_ += bytes.size();
  owned_size_ += bytes.size();
}

void OutputQueue::Append(std::shared_ptr<const std::string> owner, std::string_view bytes) {
  if (!owner || bytes.empty()) return;
  pieces_.push_back(Piece{std::move(owner), bytes.data(), 0, bytes.size()});
  size_ += bytes.size();
}

void OutputQueue::Consume(std::size_t bytes) {
  while (bytes > 0 && first_ < pieces_.size()) {
    Piece& piece = pieces_[first_];
    std::size_t taken = bytes < piece.size ? bytes : piece.size;
    size_ -= taken;
    if (!piece.owner) owned_size_ -= taken;
    bytes -= taken;
    if (taken == piece.size) {
      piece.owner.reset();
      ++first_;
    } else {
      piece.size -= taken;
      if (piece.owner) {
        piece.data += taken;
      } else {
        piece.offset += taken;
      }
    }
  }
  if (first_ == pieces_.size()) Clear();
}

void OutputQueue::Clear() {
  // A queue is usually empty already when its answer starts.
  if (pieces_.empty()) return;
  owned_.clear();
  pieces_.clear();
  first_ = 0;
  size_ = 0;
  owned_size_ = 0;
}

void OutputQueue::TakeFrom(OutputQueue& other) {
  for (std::size_t i = other.first_; i < other.pieces_.size(); ++i) {
    Piece& piece = other.pieces_[i];
    if (piece.owner) {
      pieces_.push_back(std::move(piece));
      size_ += pieces_.back().size;
    } else {
      Append(other.View(piece));
    }
  }
  other.Clear();
}

}  // namespace pergola::http
