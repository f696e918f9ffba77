#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "filesystem/filelib/KELFILEEncoding.hpp"
#include "platform/combine/Publisher.hpp"
#include "platform/foundation/FileHandle.hpp"
#include "platform/foundation/URL.hpp"

namespace tideway::filesystem::filelib {

// Reads a file piece by piece for one subscriber: each request delivers the chunks of the range, one at
// a time, then the completion. Chunks are read into one buffer that lives as long as the subscription;
// a subscriber that keeps a chunk's bytes keeps that buffer, and the next chunk goes into a new one. Everything happens inside request(), on
// the requesting thread; a subscription must not be driven from two threads at once.
class KELFILEChunkSubscription final : public platform::combine::Subscription {
 public:
  using Subscriber = platform::combine::Subscriber<KELFILEEncodingValueMapper>;
  KELFILEChunkSubscription(const platform::foundation::URL& url, std::int64_t chunkSize, KELFILEEncoding encoding,
                           std::int64_t offset, std::int64_t length, std::shared_ptr<Subscriber> subscriber);
  KELFILEChunkSubscription(const KELFILEChunkSubscription&) = delete;
  KELFILEChunkSubscription& operator=(const KELFILEChunkSubscription&) = delete;

  void request(platform::combine::Demand demand) override;
  void cancel() override;

 private:
  void complete(platform::combine::Completion completion);
  std::span<const std::uint8_t> readChunk(std::size_t count);
  std::optional<KELFILEEncodingValueMapper> valueOf(std::span<const std::uint8_t> bytes);

  std::unique_ptr<platform::foundation::FileHandle> fileHandle_;  // absent when opening failed
  std::int64_t chunkSize_;
  KELFILEEncoding encoding_;
  std::int64_t offset_;
  std::int64_t length_;
  std::shared_ptr<Subscriber> subscriber_;
  std::shared_ptr<platform::foundation::Data> buffer_;
  bool isCompleted_ = false;
  // UTF-16 chunks after the first carry no byte-order mark: they are read in the order the first gave.
  bool readFirstChunk_ = false;
  platform::foundation::ByteOrder utf16Order_ = platform::foundation::ByteOrder::bigEndian;
};

// The publisher of one chunked read. Nothing is read until something subscribes and requests.
class KELFILEChunkPublisher final : public platform::combine::Publisher<KELFILEEncodingValueMapper> {
 public:
  KELFILEChunkPublisher(platform::foundation::URL url, std::int64_t chunkSize, KELFILEEncoding encoding,
                        std::int64_t offset, std::int64_t length)
      : url_(std::move(url)), chunkSize_(chunkSize), encoding_(encoding), offset_(offset), length_(length) {}

  void receive(std::shared_ptr<platform::combine::Subscriber<KELFILEEncodingValueMapper>> subscriber) override;

  const platform::foundation::URL& url() const { return url_; }
  std::int64_t chunkSize() const { return chunkSize_; }
  KELFILEEncoding encoding() const { return encoding_; }
  std::int64_t offset() const { return offset_; }
  std::int64_t length() const { return length_; }

 private:
  platform::foundation::URL url_;
  std::int64_t chunkSize_;
  KELFILEEncoding encoding_;
  std::int64_t offset_;   // below 1: the start of the file
  std::int64_t length_;   // below 1: to the end of the file
};

}  // namespace tideway::filesystem::filelib
