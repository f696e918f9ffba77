#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "json/Json.hpp"
#include "platform/urlsession/URLRequest.hpp"

namespace tideway::host {

// Why a request body could not be made from a value.
class HttpRequestError : public std::runtime_error {
 public:
  static constexpr const char* domain = "tideway.http";
  explicit HttpRequestError(const std::string& description) : std::runtime_error(description) {}
  std::string localizedDescription() const { return what(); }
};

// A request under construction: header fields, time-out and body, then the platform request to run.
class HttpRequest {
 public:
  explicit HttpRequest(platform::urlsession::URLRequest request) : request_(std::move(request)) {}

  // Text values as they are, numbers and booleans as their text; other values are left out.
  void setRequestHeaders(const json::JsonObject& headers);
  void setTimeout(double seconds);
  // The body's form follows `dataType` ("text", "json") or, without one, the Content-Type field: JSON
  // for application/json, key=value pairs for application/x-www-form-urlencoded, parts for
  // multipart/form-data; otherwise text goes as it is and any other value as JSON. Null sends no body.
  // Throws HttpRequestError when the value does not fit the form.
  void setRequestBody(const json::JsonValue& body, const std::optional<std::string>& dataType = std::nullopt);

  const platform::urlsession::URLRequest& getUrlRequest() const { return request_; }

 private:
  platform::urlsession::URLRequest request_;
};

// Builds requests for http and https URLs only.
class HttpRequestBuilder {
 public:
  // Throws platform::urlsession::URLError: unsupportedURL for any other scheme, badURL for text that is
  // no URL.
  HttpRequestBuilder& setUrl(const std::string& text);
  HttpRequestBuilder& setMethod(const std::string& method);
  // Adds the parameters to the URL's query, in order; an array value repeats its key. With
  // `shouldEncode` keys and values are percent-encoded, otherwise used as they are.
  HttpRequestBuilder& setUrlParams(const json::JsonObject& params, bool shouldEncode);
  HttpRequestBuilder& openConnection();
  // Throws platform::urlsession::URLError (badURL) when no URL was set.
  HttpRequest build() const;

 private:
  std::optional<std::string> url_;
  std::string method_ = "GET";
};

}  // namespace tideway::host
