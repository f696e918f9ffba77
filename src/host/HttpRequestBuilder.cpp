/*
 * Builds a request in two stages: the builder gathers a checked URL, query parameters and a
 * method, and build() puts them into a platform request held by an HttpRequest, which then takes
 * header fields, time-out and body. Order matters in both. setUrl comes before setUrlParams and
 * build, which throw without a URL; setRequestHeaders comes before setRequestBody, which reads the
 * Content-Type field to choose the body's form. Query parameters and URL-encoded form bodies share
 * the same pair writer.
 */
#include "host/HttpRequestBuilder.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>

#include "json/JsonText.hpp"
#include "platform/foundation/ASCIICase.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/urlsession/URLComponents.hpp"
#include "platform/urlsession/URLError.hpp"

namespace tideway::host {

namespace {

using platform::urlsession::URLError;

// A query key or value: everything but the unreserved characters escaped, so that "&", "=", "+" and "#"
// in a value stay part of it.
std::string encodeQueryPart(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // The cast keeps bytes from 0x80 up from turning negative, which std::isalnum does not accept
    // and which would spoil the digit indexes below.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high four bits give the first digit, the low four the second: "&" is 0x26 and becomes
      // "%26".
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0F]);
    }
  }
  return out;
}

// Text, numbers and booleans as text; nothing for other values.
std::optional<std::string> scalarText(const json::JsonValue& value) {
  if (const auto* text = value.asString()) return *text;
  if (const auto* flag = value.asBool()) return *flag ? "true" : "false";
  if (value.isNumber()) return json::toJsonText(value);
  return std::nullopt;
}

// key=value pairs of an object's scalar members (arrays repeat their key), percent-encoded or not.
std::string queryPairs(const json::JsonObject& object, bool encode) {
  std::string out;
  const auto add = [&](const std::string& key, const std::string& value) {
    if (!out.empty()) out.push_back('&');
    out += encode ? encodeQueryPart(key) : key;
    out.push_back('=');
    out += encode ? encodeQueryPart(value) : value;
  };
  for (std::size_t i = 0; i < object.size(); ++i) {
    const std::string& key = object.keys()[i];
    const json::JsonValue& value = object.valueAt(i);
    // An object with a = [1, 2] and b = "x" gives a=1&a=2&b=x. Nulls and nested objects, and
    // arrays inside arrays, have no scalar text and are skipped without an error.
    if (const auto* elements = value.asArray()) {
      for (const auto& element : *elements) {
        if (auto text = scalarText(element)) add(key, *text);
      }
    } else if (auto text = scalarText(value)) {
      add(key, *text);
    }
  }
  return out;
}

std::string makeBoundary() {
  static constexpr char digits[] = "0123456789abcdef";
  std::random_device device;
  std::string boundary = "----TidewayFormBoundary";
  for (int i = 0; i < 16; ++i) boundary.push_back(digits[device() % 16]);
  return boundary;
}

std::string multipartBody(const json::JsonObject& object, const std::string& boundary) {
  std::string out;
  for (std::size_t i = 0; i < object.size(); ++i) {
    const auto text = scalarText(object.valueAt(i));
    // Unlike the query pairs, a member without scalar text, such as null or an array, ends the
    // whole body with an exception.
    if (!text) throw HttpRequestError("Form fields must be text, numbers or booleans.");
    out += "--" + boundary + "\r\n";
    out += "Content-Disposition: form-data; name=\"" + object.keys()[i] + "\"\r\n\r\n";
    out += *text + "\r\n";
  }
  // The two extra dashes after the boundary mark the end of the last part; an empty object yields
  // this line alone.
  out += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace

void HttpRequest::setRequestHeaders(const json::JsonObject& headers) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (auto text = scalarText(headers.valueAt(i))) request_.setValue(*text, headers.keys()[i]);
  }
}

void HttpRequest::setTimeout(double seconds) { request_.timeoutInterval = seconds; }

void HttpRequest::setRequestBody(const json::JsonValue& body, const std::optional<std::string>& dataType) {
  if (body.isNull()) return;
  // An explicit data type wins over the Content-Type field, and the field itself is left as it
  // was.
  if (dataType == "text") {
    const auto* text = body.asString();
    if (!text) throw HttpRequestError("A text body must be given as text.");
    request_.httpBody = *text;
    return;
  }
  // Lower-casing and searching within the field let "Application/JSON; charset=utf-8" count as
  // JSON.
  const std::string contentType = platform::foundation::asciiLowercased(request_.value("Content-Type").value_or(""));
  if (dataType == "json" || contentType.find("application/json") != std::string::npos) {
    request_.httpBody = json::toJsonText(body);
    return;
  }
  if (contentType.find("application/x-www-form-urlencoded") != std::string::npos) {
    if (const auto* text = body.asString()) {
      request_.httpBody = *text;
    } else if (const auto* object = body.asObject()) {
      request_.httpBody = queryPairs(*object, true);
    } else {
      throw HttpRequestError("A form body must be an object or text.");
    }
    return;
  }
  if (contentType.find("multipart/form-data") != std::string::npos) {
    const auto* object = body.asObject();
    if (!object) throw HttpRequestError("A multipart form body must be an object.");
    const std::string boundary = makeBoundary();
    request_.httpBody = multipartBody(*object, boundary);
    // The field is replaced because the receiver splits the body at the boundary named there,
    // which must be the one just used.
    request_.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
    return;
  }
  if (const auto* text = body.asString()) {
    request_.httpBody = *text;
    return;
  }
  request_.httpBody = json::toJsonText(body);
  // A Content-Type the caller set stays; only a missing one is filled in for a value sent as JSON.
  if (contentType.empty()) request_.setValue("application/json", "Content-Type");
}

HttpRequestBuilder& HttpRequestBuilder::setUrl(const std::string& text) {
  const auto url = platform::foundation::URL::fromString(text);
  if (!url) throw URLError(URLError::Code::badURL);
  const std::string scheme = url->scheme();
  if (scheme != "http" && scheme != "https") throw URLError(URLError::Code::unsupportedURL);
  if (!platform::urlsession::URLComponents::parse(text)) throw URLError(URLError::Code::badURL);
  // Stored only after every check has passed, so a call that throws leaves the former URL in
  // place. A new URL also replaces any parameters added to the old one.
  url_ = text;
  return *this;
}

HttpRequestBuilder& HttpRequestBuilder::setMethod(const std::string& method) {
  method_ = platform::foundation::asciiUppercased(method);
  return *this;
}

HttpRequestBuilder& HttpRequestBuilder::setUrlParams(const json::JsonObject& params, bool shouldEncode) {
  if (!url_) throw URLError(URLError::Code::badURL);
  const std::string pairs = queryPairs(params, shouldEncode);
  if (pairs.empty()) return *this;
  // The parameters go at the end of the query, before any fragment.
  const auto fragment = std::min(url_->find('#'), url_->size());
  const auto question = url_->find('?');
  std::string separator = "?";
  // A "?" counts only before the fragment. Adding b=2 turns "/p#t" into "/p?b=2#t" and "/p?a=1#t"
  // into "/p?a=1&b=2#t"; after a bare "?" nothing is put between.
  if (question < fragment) separator = question + 1 == fragment ? "" : "&";
  url_->insert(fragment, separator + pairs);
  return *this;
}

// Does nothing but return the builder, so that it can stand in a chain of calls.
HttpRequestBuilder& HttpRequestBuilder::openConnection() { return *this; }

// Copies the URL and method, so the builder can be changed and used again without touching
// requests already built.
HttpRequest HttpRequestBuilder::build() const {
  if (!url_) throw URLError(URLError::Code::badURL);
  platform::urlsession::URLRequest request;
  request.url = *url_;
  request.httpMethod = method_;
  return HttpRequest(std::move(request));
}

}  // namespace tideway::host
