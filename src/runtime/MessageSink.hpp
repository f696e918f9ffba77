#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tideway::runtime {

// Where protocol lines go (one JSON object each, without the line feed). Any thread may send; the
// transport writes them one at a time, in the order they were handed over.
class MessageSink {
 public:
  // Takes the next piece of a line; false once the reader is gone.
  using Piece = std::function<bool(std::string_view piece)>;

  virtual ~MessageSink() = default;
  virtual void send(std::string line) = 0;

  // Several lines at once, each with its line feed. This one sends them one by one; a transport that
  // writes a stream of lines takes them whole.
  virtual void sendLines(std::string lines) {
    for (std::size_t begin = 0; begin < lines.size();) {
      const std::size_t end = lines.find('\n', begin);
      send(lines.substr(begin, end - begin));
      begin = end + 1;
    }
  }

  // One value of a device's stream (a characteristic's notifications, say): a transport may drop the
  // oldest values of `stream` that still wait for a reader who does not read.
  virtual void sendValue(std::string line, std::string_view /*stream*/) { send(std::move(line)); }

  // A line too large to hold whole: `writeLine` produces it through the piece writer it is given, on the
  // calling thread, and the line has gone out (or the reader is gone) when this returns. This one
  // gathers the pieces and sends the line; a transport that can writes them straight out.
  virtual void sendInPieces(const std::function<void(const Piece& piece)>& writeLine) {
    std::string line;
    writeLine([&line](std::string_view piece) {
      line += piece;
      return true;
    });
    send(std::move(line));
  }
};

}  // namespace tideway::runtime
