/*
 * Checks that libcurl is absent from the process until a curl function is first called, and that
 * the calls then work as usual. The test looks for the mapped library before and after
 * curl_global_init, then reads part of a local file through the multi interface, so no network is
 * needed. The received text and the reported size show that the options arrived intact.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <dlfcn.h>

#include <fstream>
#include <string>

#include "temp_dir.h"

namespace {

bool curl_mapped() {
  // RTLD_NOLOAD returns a handle only if the library is already mapped, so asking doesn't load it.
  // A handle found this way adds a reference, which is given back below.
  void* module = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  if (module) ::dlclose(module);
  return module != nullptr;
}

size_t keep(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  // libcurl treats any other count than the one it passed as a failed write and aborts the
  // transfer.
  return size * count;
}

// libcurl is mapped by the first call, not at start; the calls then reach it
// with their arguments whole: a long, pointers (a callback among them), a
// curl_off_t, and answers through pointers.
TEST(CurlOnDemand, TheLibraryComesWithTheFirstCallAndServesItWhole) {
  // Must come before any curl call in this process, since the first one maps the library.
  EXPECT_FALSE(curl_mapped()) << "libcurl was loaded at start";
  qmtest::TempDir dir;
  const auto file = dir.path() / "data.txt";
  std::ofstream(file) << "0123456789";
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  EXPECT_TRUE(curl_mapped());
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  std::string got;
  const std::string url = "file://" + file.string();
  ASSERT_EQ(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()), CURLE_OK);
  ASSERT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep), CURLE_OK);
  ASSERT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &got), CURLE_OK);
  // Starting at offset 4 skips "0123" of the ten bytes and leaves the six of "456789".
  ASSERT_EQ(curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, curl_off_t{4}), CURLE_OK);
  ASSERT_EQ(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 20000L), CURLE_OK);
  curl_slist* headers = curl_slist_append(nullptr, "X-Test: 1");
  ASSERT_NE(headers, nullptr);
  CURLM* multi = curl_multi_init();
  ASSERT_NE(multi, nullptr);
  ASSERT_EQ(curl_multi_add_handle(multi, easy), CURLM_OK);
  int running = 1;
  // The turn limit ends a stuck transfer: 2000 polls of at most 10 ms are about 20 seconds.
  for (int turn = 0; running > 0 && turn < 2000; ++turn) {
    ASSERT_EQ(curl_multi_perform(multi, &running), CURLM_OK);
    long wait = 0;
    ASSERT_EQ(curl_multi_timeout(multi, &wait), CURLM_OK);
    if (running > 0) {
      ASSERT_EQ(curl_multi_poll(multi, nullptr, 0, 10, nullptr), CURLM_OK);
    }
  }
  int left = 0;
  CURLMsg* done = curl_multi_info_read(multi, &left);
  ASSERT_NE(done, nullptr);
  // The message belongs to the multi handle and is gone once the easy handle is removed, so it is
  // read first.
  EXPECT_EQ(done->data.result, CURLE_OK) << curl_easy_strerror(done->data.result);
  EXPECT_EQ(got, "456789");
  curl_off_t size = 0;
  ASSERT_EQ(curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
  EXPECT_EQ(size, 6);
  EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
  EXPECT_EQ(curl_multi_remove_handle(multi, easy), CURLM_OK);
  curl_easy_reset(easy);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  EXPECT_EQ(curl_multi_cleanup(multi), CURLM_OK);
}

}  // namespace
