// The stdio bridge's line reader and the runtime's reading of each line: any bytes on standard input
// are taken line by line without harm, and every line the runtime writes back is one JSON object.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/JsonText.hpp"
#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/transport/StdioTransport.hpp"

namespace runtime = tideway::runtime;

namespace {

int memoryFile(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

std::string contents(int fd) {
  std::string text(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
  if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) std::abort();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int input = memoryFile("stdin");
  static const int output = memoryFile("stdout");
  if (::ftruncate(input, 0) != 0 || ::pwrite(input, data, size, 0) != static_cast<ssize_t>(size) ||
      ::lseek(input, 0, SEEK_SET) != 0 || ::ftruncate(output, 0) != 0 || ::lseek(output, 0, SEEK_SET) != 0) {
    std::abort();
  }
  // The transport keeps the protocol on a duplicate of standard output: here, the memory file.
  ::dup2(output, STDOUT_FILENO);
  {
    runtime::transport::StdioTransport transport(true, {}, input);
    runtime::Runtime host(transport.sink());
    transport.start(host, {});
    transport.stop();
    host.shutdown();
  }
  tideway::platform::dispatch::DispatchQueue::main().drainMain();  // the end of input asks the application to end
  const std::string written = contents(output);
  std::size_t begin = 0;
  while (begin < written.size()) {
    const std::size_t end = written.find('\n', begin);
    if (end == std::string::npos) std::abort();  // every line ends
    const auto line = tideway::json::parseJson(std::string_view(written).substr(begin, end - begin));
    if (!line || !line->asObject() || !line->asObject()->getString("type")) std::abort();
    begin = end + 1;
  }
  return 0;
}
