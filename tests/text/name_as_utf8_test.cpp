// A name that is not UTF-8 handed to the desktop's file chooser, which takes
// only UTF-8, and what the chooser gives back mapped onto its bytes again.
#include <gtest/gtest.h>

#include "text/name_as_utf8.h"

namespace quillmoor {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(NameAsUtf8, EachByteThatIsNotUtf8IsShownAsFffd) {
  EXPECT_EQ(name_as_utf8("caf\xE9.txt"), std::string("caf") + kFffd + ".txt");
  EXPECT_EQ(name_as_utf8("\xC3\xA9t\xE9\xFF"), std::string("\xC3\xA9t") + kFffd + kFffd);
  EXPECT_EQ(name_as_utf8("plain \xE6\x9D\xB1.txt"), "plain \xE6\x9D\xB1.txt");
}

// What the user left as shown keeps the original's bytes; what the user
// typed is taken as typed; a stand-in moved away from its place cannot be told.
TEST(NameAsUtf8, WhatComesBackKeepsTheBytesTheUserDidNotTouch) {
  struct Case {
    std::string original, answer;
    std::optional<std::string> meant;
  };
  const std::string f = kFffd;
  const Case cases[] = {
      {"/d/caf\xE9.txt", "/d/caf" + f + ".txt", "/d/caf\xE9.txt"},                 // untouched
      {"/d/caf\xE9.txt", "/d/caf" + f + " 2.txt", "/d/caf\xE9 2.txt"},             // typed before the extension
      {"/d/caf\xE9.txt", "/d/Caf" + f + ".txt", "/d/Caf\xE9.txt"},                 // a letter changed
      {"/d/\xE9t\xE9.txt", "/d/" + f + "T" + f + ".txt", "/d/\xE9T\xE9.txt"},       // between two stand-ins
      {"/d/caf\xE9.txt", "/d/cafe.txt", "/d/cafe.txt"},                            // the stand-in replaced
      {"/d/caf\xE9.txt", "/elsewhere/new.txt", "/elsewhere/new.txt"},              // another folder and name
      {"/d/caf\xE9/", "/d/caf" + f, "/d/caf\xE9"},                                  // a folder, without its slash
      {"/d/caf\xE9.txt", "/d/" + f + "caf.txt", std::nullopt},                      // the stand-in moved
      {"/d/plain.txt", "/d/x" + f + ".txt", "/d/x" + f + ".txt"},                   // typed by the user: kept
      {"/d/caf\xE9.txt", "/d/caf.txt", "/d/caf.txt"},                               // the stand-in deleted
  };
  for (const Case& c : cases) EXPECT_EQ(name_given_back(c.original, c.answer), c.meant) << c.answer;
}

}  // namespace
}  // namespace quillmoor
