#pragma once
// libcurl, opened the first time a request is made rather than when the
// program starts: with the libraries it pulls in (TLS, Kerberos, LDAP, SSH,
// IDN...) it is a fifth of what the dynamic loader maps and relocates
// before the tray can appear, and a program that sits in the tray with no
// network feature in use never needs it.

#include <curl/curl.h>

namespace vemora {

// The functions of libcurl the HTTP client calls.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_share_cleanup) share_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
};

// The library, opened and initialised (curl_global_init) on the first call
// from any thread; null when it cannot be opened or lacks a function, every
// call after that too.
const CurlLibrary* curl_library();

}  // namespace vemora
