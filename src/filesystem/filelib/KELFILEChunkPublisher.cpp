/*
 * Delivers a file, or a range of it, to one subscriber as a series of byte or text chunks.
 * Subscribing creates the subscription, which opens the file at once. A positive demand then seeks
 * to the offset and loops: read a chunk into the buffer, turn it into a value, pass it on. The
 * loop ends with a finished completion at the end of the range or file, or with a failure.
 */
#include "filesystem/filelib/KELFILEChunkPublisher.hpp"

#include <algorithm>
#include <limits>

#include "filesystem/filelib/KELFILEError.hpp"
#include "platform/foundation/StringEncoding.hpp"

namespace tideway::filesystem::filelib {

namespace combine = platform::combine;
namespace foundation = platform::foundation;

void KELFILEChunkPublisher::receive(std::shared_ptr<combine::Subscriber<KELFILEEncodingValueMapper>> subscriber) {
  auto subscription =
      std::make_shared<KELFILEChunkSubscription>(url_, chunkSize_, encoding_, offset_, length_, subscriber);
  subscriber->receive(std::move(subscription));
}

KELFILEChunkSubscription::KELFILEChunkSubscription(const foundation::URL& url, std::int64_t chunkSize,
                                                   KELFILEEncoding encoding, std::int64_t offset, std::int64_t length,
                                                   std::shared_ptr<Subscriber> subscriber)
    : chunkSize_(chunkSize), encoding_(encoding), offset_(offset), length_(length), subscriber_(std::move(subscriber)) {
  try {
    fileHandle_ = foundation::FileHandle::forReadingFrom(url);
  } catch (const std::exception&) {
    // Reported by the first request.
  }
}

void KELFILEChunkSubscription::complete(combine::Completion completion) {
  if (subscriber_) subscriber_->receive(std::move(completion));
}

void KELFILEChunkSubscription::request(combine::Demand demand) {
  if (!fileHandle_ || isCompleted_) {
    complete(combine::Completion::failure(std::make_exception_ptr(KELFILEChunkPublisherError::notAbleToReadFile())));
    return;
  }
  try {
    if (offset_ >= 1) fileHandle_->seek(static_cast<std::uint64_t>(offset_));
  } catch (...) {
    isCompleted_ = true;
    complete(combine::Completion::failure(std::current_exception()));
    return;
  }
  std::int64_t remaining = length_ > 0 ? length_ : std::numeric_limits<std::int64_t>::max();
  // Demand is not counted down: any positive demand drains the whole range now.
  while (demand > combine::Demand::none()) {
    // With length 10 and chunk size 4 the reads ask for 4, 4 and 2 bytes; then remaining is 0, so
    // readSize is 0 and the loop ends.
    const std::int64_t readSize = length_ > 0 ? std::min(chunkSize_, remaining) : chunkSize_;
    if (readSize < 1) break;
    std::span<const std::uint8_t> bytes;
    try {
      bytes = readChunk(static_cast<std::size_t>(readSize));
    } catch (...) {
      isCompleted_ = true;
      complete(combine::Completion::failure(std::current_exception()));
      return;
    }
    // No bytes means the file ended, possibly before length_ was used up; that still counts as
    // finished.
    if (bytes.empty()) break;
    remaining -= static_cast<std::int64_t>(bytes.size());
    auto value = valueOf(bytes);
    if (!value) {
      isCompleted_ = true;
      complete(combine::Completion::failure(
          std::make_exception_ptr(KELFILEChunkPublisherError::cantEncodeData(encoding_.stringEncoding()))));
      return;
    }
    if (subscriber_) subscriber_->receive(std::move(*value));
  }
  // Zero demand sends nothing and leaves the subscription open for a later request.
  if (demand == combine::Demand::none()) return;
  isCompleted_ = true;
  complete(combine::Completion::finished());
}

// Up to `count` bytes (fewer only at the end of the file) in the subscription's buffer. The buffer is
// sized once, by what the file still holds, and grows only for a file that grows while it is read.
std::span<const std::uint8_t> KELFILEChunkSubscription::readChunk(std::size_t count) {
  // A use count above 1 means a delivered value still points into this buffer, so reusing it would
  // change bytes the subscriber holds.
  if (!buffer_ || buffer_.use_count() > 1) buffer_ = std::make_shared<foundation::Data>();
  foundation::Data& buffer = *buffer_;
  if (buffer.empty()) {
    const std::uint64_t start = offset_ >= 1 ? static_cast<std::uint64_t>(offset_) : 0;
    const std::uint64_t size = fileHandle_->regularFileSize().value_or(0);
    // At least 1 byte, so that an unknown size of 0 still reads, and at most count. A 1000-byte
    // file read from offset 200 with count 4096 gets 800 bytes.
    buffer.resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(size > start ? size - start : 0, 1, count)));
  }
  std::size_t filled = 0;
  for (;;) {
    const std::size_t room = std::min(count, buffer.size());
    filled += fileHandle_->readInto(buffer.data() + filled, room - filled);
    if (filled < room || filled == count) break;
    // A full buffer below count may not have reached the end of the file, so it is doubled and
    // read on: 800 becomes 1600. The span is built only after the loop because a resize can move
    // the bytes.
    buffer.resize(std::min(count, buffer.size() * 2));
  }
  return {buffer.data(), filled};
}

std::optional<KELFILEEncodingValueMapper> KELFILEChunkSubscription::valueOf(std::span<const std::uint8_t> bytes) {
  if (encoding_.isByteBuffer()) return KELFILEEncodingValueMapper::byteBuffer(buffer_, bytes);
  const auto stringEncoding = encoding_.stringEncoding();
  std::optional<std::string> text;
  // Later UTF-16 chunks use the byte order in utf16Order_, which the first chunk's decodeString
  // call receives by pointer.
  if (stringEncoding == KELFILEStringEncoding::utf16 && readFirstChunk_) {
    text = foundation::decodeUTF16(bytes.data(), bytes.size(), utf16Order_);
  } else {
    text = foundation::decodeString(bytes.data(), bytes.size(), platformEncoding(stringEncoding),
                                    foundation::ByteOrder::bigEndian, &utf16Order_);
  }
  readFirstChunk_ = true;
  if (!text) return std::nullopt;
  return KELFILEEncodingValueMapper::string(stringEncoding, std::move(*text));
}

// No completion is sent on cancel.
void KELFILEChunkSubscription::cancel() {
  if (!fileHandle_) return;
  try {
    fileHandle_->close();
  } catch (const std::exception&) {
    // Nothing more to do with a handle that will not close.
  }
}

}  // namespace tideway::filesystem::filelib
