/*
 * Gives URL errors their wording: a fixed sentence and a short name per code. The one-argument
 * constructor looks its sentence up and delegates to the other, which hands domain, number and
 * text to the foundation error. The description reads the code back from that base and joins name
 * and text.
 */
#include "platform/urlsession/URLError.hpp"

namespace tideway::platform::urlsession {

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points out a new
// code without a sentence. The return after it serves numbers outside the enumeration.
const char* standardDescription(URLError::Code code) {
  using Code = URLError::Code;
  switch (code) {
    case Code::unknown: return "The transfer failed.";
    case Code::cancelled: return "The transfer was cancelled.";
    case Code::badURL: return "The URL is not valid.";
    case Code::unsupportedURL: return "Only http and https URLs are supported.";
    case Code::timedOut: return "The request timed out.";
    case Code::cannotFindHost: return "The server's host name could not be resolved.";
    case Code::cannotConnectToHost: return "Could not connect to the server.";
    case Code::networkConnectionLost: return "The network connection was lost.";
    case Code::tooManyRedirects: return "The request was redirected too many times.";
    case Code::badServerResponse: return "The server's response could not be read.";
    case Code::secureConnectionFailed: return "A secure connection to the server could not be made.";
    case Code::cannotCreateFile: return "The download's temporary file could not be created.";
    case Code::cannotWriteToFile: return "The download's temporary file could not be written.";
  }
  return "The transfer failed.";
}

}  // namespace

URLError::URLError(Code code) : URLError(code, standardDescription(code)) {}

// The base keeps the code as a plain number, -1001 for timedOut; urlErrorCode casts it back.
URLError::URLError(Code code, std::string localizedDescription)
    : foundation::Error(kURLErrorDomain, static_cast<long>(code), std::move(localizedDescription)) {}

// An unknown error built with the text "The transfer failed: x" reads "URLError(unknown): The
// transfer failed: x".
std::string URLError::description() const {
  return std::string("URLError(") + name(urlErrorCode()) + "): " + localizedDescription();
}

const char* URLError::name(Code code) {
  using Code = URLError::Code;
  switch (code) {
    case Code::unknown: return "unknown";
    case Code::cancelled: return "cancelled";
    case Code::badURL: return "badURL";
    case Code::unsupportedURL: return "unsupportedURL";
    case Code::timedOut: return "timedOut";
    case Code::cannotFindHost: return "cannotFindHost";
    case Code::cannotConnectToHost: return "cannotConnectToHost";
    case Code::networkConnectionLost: return "networkConnectionLost";
    case Code::tooManyRedirects: return "tooManyRedirects";
    case Code::badServerResponse: return "badServerResponse";
    case Code::secureConnectionFailed: return "secureConnectionFailed";
    case Code::cannotCreateFile: return "cannotCreateFile";
    case Code::cannotWriteToFile: return "cannotWriteToFile";
  }
  // Reached only by a number cast to Code that matches no enumerator.
  return "unknown";
}

}  // namespace tideway::platform::urlsession
