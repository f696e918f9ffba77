// The chunk publisher: what each request delivers for sizes, offsets, lengths and encodings, and how it
// completes.
#include "SandboxFixture.hpp"
#include "filesystem/FilesystemError.hpp"
#include "filesystem/filelib/KELFILEChunkPublisher.hpp"
#include "filesystem/filelib/KELFILEError.hpp"

namespace tideway::filesystem {
namespace {

namespace combine = platform::combine;
using filelib::KELFILEChunkPublisher;
using filelib::KELFILEEncoding;
using filelib::KELFILEEncodingValueMapper;
using filelib::KELFILEStringEncoding;

// Records what the publisher delivers; asks for `demand` as soon as it is subscribed.
class Recorder final : public combine::Subscriber<KELFILEEncodingValueMapper> {
 public:
  explicit Recorder(combine::Demand demand) : demand_(demand) {}
  // The subscription is stored before the request, because a request delivers its chunks and
  // completion before it returns; the tests look at the recorder right after read() and do not
  // wait.
  void receive(std::shared_ptr<combine::Subscription> subscription) override {
    subscription_ = subscription;
    subscription->request(demand_);
  }
  // Byte chunks become strings too, so that both encodings compare against the same kind of list.
  // Returning none adds no demand: what arrives comes from the demand given at subscription or
  // from a later request.
  combine::Demand receive(KELFILEEncodingValueMapper value) override {
    chunks.push_back(value.isByteBuffer() ? std::string(value.bytes().begin(), value.bytes().end()) : value.text());
    return combine::Demand::none();
  }
  void receive(combine::Completion completion) override {
    // Counted rather than flagged, since a request after the end completes again; failure then
    // holds the latest outcome.
    ++completions;
    failure = completion.isFinished() ? "" : localizedDescription(completion.error);
  }
  std::shared_ptr<combine::Subscription> subscription() { return subscription_; }
  void release() { subscription_.reset(); }

  std::vector<std::string> chunks;
  int completions = 0;
  std::string failure;  // empty when finished

 private:
  combine::Demand demand_;
  std::shared_ptr<combine::Subscription> subscription_;  // holds this recorder: released at tear-down
};

class ChunkReaderTest : public SandboxTest {
 protected:
  // The defaults ask for the whole file as UTF-8 with unlimited demand, so the recorder comes back
  // already completed. The recorder joins recorders_ so that TearDown can release it.
  std::shared_ptr<Recorder> read(const std::string& relative, std::int64_t chunkSize, std::int64_t offset = 0,
                                 std::int64_t length = -1,
                                 KELFILEEncoding encoding = KELFILEEncoding::string(KELFILEStringEncoding::utf8),
                                 combine::Demand demand = combine::Demand::unlimited()) {
    KELFILEChunkPublisher publisher(urlOf(relative), chunkSize, encoding, offset, length);
    auto recorder = std::make_shared<Recorder>(demand);
    publisher.receive(recorder);
    recorders_.push_back(recorder);
    return recorder;
  }
  // Recorder and subscription hold each other, so without this release neither would be freed.
  void TearDown() override {
    for (const auto& recorder : recorders_) recorder->release();
    SandboxTest::TearDown();
  }
  std::vector<std::shared_ptr<Recorder>> recorders_;
};

TEST_F(ChunkReaderTest, DeliversTheRangeInChunksThenFinishes) {
  put("Documents/ten.txt", "0123456789");
  struct Case {
    std::int64_t chunkSize, offset, length;
    std::vector<std::string> chunks;
  };
  // Offset and length pick the range, which is then cut into chunks: {3, 2, 4} takes bytes 2 to 5,
  // "2345", and gives "234" and "5". A length of -1 or 0 sets no limit and the offset -4 counts as
  // the start, so {20, -4, 0} gives the whole file. A chunk size of 0 or -3 delivers nothing but
  // still finishes without an error.
  const std::vector<Case> cases = {
      {4, 0, -1, {"0123", "4567", "89"}},
      {4, 8, -1, {"89"}},
      {4, 0, 5, {"0123", "4"}},
      {3, 2, 4, {"234", "5"}},
      {4, 100, -1, {}},  // past the end
      {0, 0, -1, {}},
      {-3, 0, -1, {}},
      {20, -4, 0, {"0123456789"}},
  };
  for (const auto& c : cases) {
    const auto recorder = read("Documents/ten.txt", c.chunkSize, c.offset, c.length);
    EXPECT_EQ(recorder->chunks, c.chunks) << c.chunkSize << "," << c.offset << "," << c.length;
    EXPECT_EQ(recorder->completions, 1);
    EXPECT_EQ(recorder->failure, "");
  }
  const auto bytes = read("Documents/ten.txt", 6, 0, -1, KELFILEEncoding::byteBuffer());
  EXPECT_EQ(bytes->chunks, (std::vector<std::string>{"012345", "6789"}));
}

// Chunks are read into one buffer per subscription; one that a subscriber keeps must stay as it was.
TEST_F(ChunkReaderTest, ChunksASubscriberKeepsStayIntact) {
  put("Documents/ten.bin", "0123456789");
  // Keeps the values themselves, where Recorder copies each into a string on arrival and so could
  // not notice a later overwrite. If the kept chunks shared the buffer, the first would no longer
  // be "0123" once "4567" was read.
  struct Keeper final : combine::Subscriber<KELFILEEncodingValueMapper> {
    void receive(std::shared_ptr<combine::Subscription> subscription) override {
      subscription->request(combine::Demand::unlimited());
    }
    combine::Demand receive(KELFILEEncodingValueMapper value) override {
      kept.push_back(std::move(value));
      return combine::Demand::none();
    }
    void receive(combine::Completion) override {}
    std::vector<KELFILEEncodingValueMapper> kept;
  };
  auto keeper = std::make_shared<Keeper>();
  KELFILEChunkPublisher(urlOf("Documents/ten.bin"), 4, KELFILEEncoding::byteBuffer(), 0, -1).receive(keeper);
  std::vector<std::string> chunks;
  for (const auto& value : keeper->kept) chunks.emplace_back(value.bytes().begin(), value.bytes().end());
  EXPECT_EQ(chunks, (std::vector<std::string>{"0123", "4567", "89"}));
}

TEST_F(ChunkReaderTest, ACharacterSplitByAChunkFailsThatChunk) {
  // The literal is split because a hex escape takes in all the hex digits that follow: \xa9cd
  // would be a single escape.
  put("Documents/split.txt", "ab\xc3\xa9" "cd");  // "é" is bytes 2 and 3
  // Three bytes end inside the two-byte character: "ab" comes with its first half, so the whole
  // chunk fails and even "ab" is not delivered.
  const auto recorder = read("Documents/split.txt", 3);
  EXPECT_EQ(recorder->chunks, (std::vector<std::string>{}));
  EXPECT_EQ(recorder->failure, "Can't encode data using encoding .utf8.");
  const auto later = read("Documents/split.txt", 2);
  EXPECT_EQ(later->chunks, (std::vector<std::string>{"ab", "\xc3\xa9", "cd"}));
  // ASCII ends at 0x7f: the first chunk arrives, the second fails on c3 a9, and "cd" is not
  // delivered.
  const auto ascii = read("Documents/split.txt", 2, 0, -1, KELFILEEncoding::string(KELFILEStringEncoding::ascii));
  EXPECT_EQ(ascii->chunks, (std::vector<std::string>{"ab"}));
  EXPECT_EQ(ascii->failure, "Can't encode data using encoding .ascii.");
}

TEST_F(ChunkReaderTest, UTF16ChunksAfterTheFirstKeepItsByteOrder) {
  // The length 8 is given because the text holds zero bytes. ff fe marks little-endian order; the
  // first chunk of 4 is that mark and "a", while the second, "b" and "c", has no mark of its own
  // and relies on the first.
  put("Documents/u16.txt", std::string("\xff\xfe" "a\0b\0c\0", 8));
  const auto recorder = read("Documents/u16.txt", 4, 0, -1, KELFILEEncoding::string(KELFILEStringEncoding::utf16));
  EXPECT_EQ(recorder->chunks, (std::vector<std::string>{"a", "bc"}));
  // Three bytes are the mark and half of "a", which is not a whole number of 16-bit units.
  const auto odd = read("Documents/u16.txt", 3, 0, -1, KELFILEEncoding::string(KELFILEStringEncoding::utf16));
  EXPECT_EQ(odd->failure, "Can't encode data using encoding .utf16.");
}

TEST_F(ChunkReaderTest, DemandNoneDeliversNothingAndDoesNotComplete) {
  put("Documents/ten.txt", "0123456789");
  const auto recorder = read("Documents/ten.txt", 4, 0, -1, KELFILEEncoding::byteBuffer(), combine::Demand::none());
  EXPECT_TRUE(recorder->chunks.empty());
  EXPECT_EQ(recorder->completions, 0);
  recorder->subscription()->request(combine::Demand::max(1));  // any positive demand drains the range
  EXPECT_EQ(recorder->chunks.size(), 3u);
  EXPECT_EQ(recorder->completions, 1);
}

TEST_F(ChunkReaderTest, RequestsAfterCompletionOrCancelOrAFailedOpenFail) {
  put("Documents/ten.txt", "0123456789");
  const auto done = read("Documents/ten.txt", 4);
  const auto subscription = done->subscription();
  ASSERT_TRUE(subscription);
  // The range is already drained, so another request brings a second completion, this time a
  // failure, and no more chunks.
  subscription->request(combine::Demand::unlimited());
  EXPECT_EQ(done->completions, 2);
  EXPECT_EQ(done->failure, "Can't read file.");
  EXPECT_EQ(done->chunks.size(), 3u);

  // Demand none keeps the subscription unfinished, so the cancel comes before any delivery.
  const auto cancelled = read("Documents/ten.txt", 4, 0, -1, KELFILEEncoding::byteBuffer(), combine::Demand::none());
  cancelled->subscription()->cancel();
  cancelled->subscription()->request(combine::Demand::unlimited());
  EXPECT_EQ(cancelled->completions, 1);
  EXPECT_NE(cancelled->failure, "");
  EXPECT_TRUE(cancelled->chunks.empty());

  // A missing file does not make the publisher throw; the subscriber hears of it as a failed
  // completion.
  const auto missing = read("Documents/none.txt", 4);
  EXPECT_EQ(missing->failure, "Can't read file.");
}

TEST_F(ChunkReaderTest, TheServiceChecksTheFileBeforeMakingAPublisher) {
  put("Documents/ten.txt", "0123456789");
  const auto publisher = service_->readFileInChunks(urlOf("Documents/ten.txt"), KELFILEEncoding::byteBuffer(), 4, 2, 3);
  EXPECT_EQ(publisher->chunkSize(), 4);
  EXPECT_EQ(publisher->offset(), 2);
  EXPECT_EQ(publisher->length(), 3);
  // Unlike the bare publisher, the service throws at once, before there is a subscriber.
  EXPECT_TRUE(thrownBy<filelib::KELFILEFileManagerError>(
      [&] { service_->readFileInChunks(urlOf("Documents/none"), KELFILEEncoding::byteBuffer(), 4); }));
}

}  // namespace
}  // namespace tideway::filesystem
