// libcurl, loaded when it is first used rather than when the process starts. libcurl and the libraries
// it pulls in (TLS, Kerberos, LDAP, ...) are most of what a session that never downloads would spend
// starting up, so this folder links no libcurl: these definitions of the entry points it calls load
// libcurl.so.4 on the first call and forward to it. A curl function used anywhere in this folder needs
// its forwarder here (the link fails otherwise).
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void* library() {
  static void* const handle = [] {
    void* opened = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!opened) {
      std::fprintf(stderr, "tideway: cannot load libcurl: %s\n", ::dlerror());
      std::abort();
    }
    return opened;
  }();
  return handle;
}

void* symbol(const char* name) {
  void* found = ::dlsym(library(), name);
  if (!found) {
    std::fprintf(stderr, "tideway: libcurl has no %s\n", name);
    std::abort();
  }
  return found;
}

}  // namespace

// The libcurl function of the same name as the one being defined, looked up once.
#define REAL(name) static const auto real = reinterpret_cast<decltype(&::name)>(symbol(#name))

extern "C" {

CURLcode curl_global_init(long flags) {
  REAL(curl_global_init);
  return real(flags);
}

CURL* curl_easy_init(void) {
  REAL(curl_easy_init);
  return real();
}

void curl_easy_cleanup(CURL* curl) {
  REAL(curl_easy_cleanup);
  real(curl);
}

// The option's number says the type of its one argument.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  REAL(curl_easy_setopt);
  va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(curl, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = real(curl, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = real(curl, option, va_arg(arguments, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = real(curl, option, va_arg(arguments, curl_off_t));
  } else {
    result = real(curl, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

// Every piece of information is written through the one pointer given.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  REAL(curl_easy_getinfo);
  va_list arguments;
  va_start(arguments, info);
  void* out = va_arg(arguments, void*);
  va_end(arguments);
  return real(curl, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
  REAL(curl_easy_strerror);
  return real(code);
}

void curl_free(void* pointer) {
  REAL(curl_free);
  real(pointer);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  REAL(curl_slist_append);
  return real(list, text);
}

void curl_slist_free_all(curl_slist* list) {
  REAL(curl_slist_free_all);
  real(list);
}

CURLSH* curl_share_init(void) {
  REAL(curl_share_init);
  return real();
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  REAL(curl_share_cleanup);
  return real(share);
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  REAL(curl_share_setopt);
  va_list arguments;
  va_start(arguments, option);
  CURLSHcode result;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      result = real(share, option, va_arg(arguments, int));
      break;
    case CURLSHOPT_LOCKFUNC:
      result = real(share, option, va_arg(arguments, curl_lock_function));
      break;
    case CURLSHOPT_UNLOCKFUNC:
      result = real(share, option, va_arg(arguments, curl_unlock_function));
      break;
    default:
      result = real(share, option, va_arg(arguments, void*));
      break;
  }
  va_end(arguments);
  return result;
}

CURLM* curl_multi_init(void) {
  REAL(curl_multi_init);
  return real();
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  REAL(curl_multi_cleanup);
  return real(multi);
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
  REAL(curl_multi_add_handle);
  return real(multi, curl);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
  REAL(curl_multi_remove_handle);
  return real(multi, curl);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  REAL(curl_multi_perform);
  return real(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs, int* ready) {
  REAL(curl_multi_poll);
  return real(multi, extra, extraCount, timeoutMs, ready);
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  REAL(curl_multi_wakeup);
  return real(multi);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  REAL(curl_multi_info_read);
  return real(multi, left);
}

CURLU* curl_url(void) {
  REAL(curl_url);
  return real();
}

void curl_url_cleanup(CURLU* handle) {
  REAL(curl_url_cleanup);
  real(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  REAL(curl_url_get);
  return real(handle, what, part, flags);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  REAL(curl_url_set);
  return real(handle, what, part, flags);
}

}  // extern "C"
