/*
 * Runs password sealing against a real key file under a temporary home, then the Base64 decoder on
 * plain strings. protect_secret makes the key on first use and returns text, and unprotect_secret
 * needs both that text and the same key file to give the password back. The tests damage one of
 * the two at a time and expect an empty optional. The decoder table at the end states which
 * characters are skipped and which are refused.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "credential/base64.h"
#include "credential/saved_password.h"
#include "credential/secret_key.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

// Each test gets its own fixture object and so its own home, which means no key file exists until
// the test seals something.
class SavedPasswordTest : public ::testing::Test {
 protected:
  qmtest::IsolatedHome home;
  fs::path key_file() const { return home.root() / "state" / "quillmoor" / "password.key"; }
};

TEST_F(SavedPasswordTest, RoundTripUnderAPrivateKeyFile) {
  // Mixes ASCII with UTF-8 sequences of two, three and four bytes, so any step that treats the
  // password as something other than raw bytes shows up.
  const std::string password = "p\xC3\xA4ss w\xC3\xB6rd \xE2\x82\xAC\xF0\x9F\x94\x91";
  auto sealed = protect_secret(password);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->find(password), std::string::npos);
  EXPECT_EQ(unprotect_secret(*sealed), password);

  ASSERT_EQ(secret_key_path(), key_file());
  struct stat st {};
  // lstat describes a link itself rather than its target, so the regular-file check below would
  // fail for a link.
  ASSERT_EQ(::lstat(key_file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  // A second one uses the same key and a fresh nonce.
  auto again = protect_secret(password);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, *sealed);
  EXPECT_EQ(unprotect_secret(*sealed), password);
  EXPECT_EQ(unprotect_secret(*again), password);
}

TEST_F(SavedPasswordTest, LayoutOfTheTextDoesNotMatter) {
  auto sealed = protect_secret("secret");
  ASSERT_TRUE(sealed.has_value());
  std::string loose;
  // Drops the padding and puts white space after every seventh character: " \t" after index 6,
  // "\r\n" after index 13, and so on in turn.
  for (size_t i = 0; i < sealed->size(); ++i) {
    if ((*sealed)[i] == '=') continue;
    loose += (*sealed)[i];
    if (i % 7 == 6) loose += i % 2 ? "\r\n" : " \t";
  }
  EXPECT_EQ(unprotect_secret(loose), "secret");
}

TEST_F(SavedPasswordTest, NothingToProtectOrUnprotect) {
  EXPECT_FALSE(protect_secret("").has_value());
  EXPECT_FALSE(fs::exists(key_file()));
  EXPECT_FALSE(unprotect_secret("").has_value());
  EXPECT_FALSE(unprotect_secret("  ==\n= ").has_value());
}

TEST_F(SavedPasswordTest, ADamagedTextGivesNothing) {
  auto sealed = protect_secret("secret");
  ASSERT_TRUE(sealed.has_value());
  std::string flipped = *sealed;
  // Swapping one alphabet letter for another keeps the text valid Base64, so the refusal has to
  // come from checking the content. The choice of 'A' or 'B' guarantees a real change.
  flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(unprotect_secret(flipped).has_value());
  // Eight characters are two whole Base64 groups, so the shortened text still decodes and only its
  // content is wrong.
  EXPECT_FALSE(unprotect_secret(sealed->substr(0, sealed->size() - 8)).has_value());
  EXPECT_FALSE(unprotect_secret("-" + *sealed).has_value());
  EXPECT_FALSE(unprotect_secret(*sealed + "_").has_value());
  EXPECT_FALSE(unprotect_secret("c2VjcmV0").has_value());  // plain Base64 of "secret"
}

TEST_F(SavedPasswordTest, AMissingOrForeignKeyGivesNothing) {
  auto sealed = protect_secret("secret");
  ASSERT_TRUE(sealed.has_value());
  fs::remove(key_file());
  EXPECT_FALSE(unprotect_secret(*sealed).has_value());
  EXPECT_FALSE(fs::exists(key_file()));  // reading never makes a key

  // Another account's key (or another computer's): a fresh one.
  ASSERT_TRUE(protect_secret("other").has_value());
  // Sealing "other" made a new key in place of the removed one, and text sealed under the old key
  // can't be opened with it.
  EXPECT_FALSE(unprotect_secret(*sealed).has_value());

  qmtest::write_file(key_file(), "short");
  EXPECT_FALSE(protect_secret("x").has_value());
  EXPECT_FALSE(unprotect_secret(*sealed).has_value());
  EXPECT_EQ(qmtest::read_file(key_file()), "short");  // never replaced behind the user's back
}

TEST_F(SavedPasswordTest, ALinkInPlaceOfTheKeyIsNotFollowed) {
  fs::create_directories(key_file().parent_path());
  // The target has the right length of 32 bytes, so the link is the only reason left for a
  // refusal.
  qmtest::write_file(home.root() / "elsewhere.key", std::string(32, 'k'));
  fs::create_symlink(home.root() / "elsewhere.key", key_file());
  EXPECT_FALSE(protect_secret("secret").has_value());
}

TEST_F(SavedPasswordTest, ALooseKeyFileIsClosedAgain) {
  ASSERT_TRUE(protect_secret("secret").has_value());
  // Adding both bits turns 0600 into 0644; the next protect_secret must bring it back to 0600 and
  // still succeed.
  fs::permissions(key_file(), fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  ASSERT_TRUE(protect_secret("secret").has_value());
  EXPECT_EQ(fs::status(key_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SavedPasswordTest, WithoutKnownFoldersNothingIsSaved) {
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", "relative/home", 1);  // IsolatedHome puts both back
  EXPECT_FALSE(protect_secret("secret").has_value());
}

TEST(SavePasswordLabelTest, SaysHowItIsKeptHere) {
  const std::string label = save_password_label();
  EXPECT_EQ(label.find("Windows"), std::string::npos);
}

struct Base64Case {
  std::string text;
  // nullopt means the text must be refused, while an empty string means success with zero bytes.
  std::optional<std::string> bytes;
};

TEST(Base64Test, DecodesTheWayTheProtectedTextIsRead) {
  // Leftover symbols decide the short cases: two carry 12 bits and give one byte ("Zg" is "f"),
  // but one carries only 6 bits, so "Zm9vY" is refused. '=' and white space are skipped anywhere,
  // while '-' and '_' are errors.
  const Base64Case cases[] = {
      {"", std::string()},           {"Zg==", "f"},          {"Zg", "f"},         {"Zm8=", "fo"},
      {"Zm9v", "foo"},               {"Zm9vYg", "foob"},     {"Z m\n9v\t", "foo"}, {"=Zm=9v=", "foo"},
      {"Zm9vY", std::nullopt},       {"Zm9-", std::nullopt}, {"Zm9_", std::nullopt}, {"Zm9v!", std::nullopt},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
  };
  for (const auto& c : cases) {
    auto got = base64_decode(c.text);
    if (!c.bytes) {
      EXPECT_FALSE(got.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes) << c.text;
  }
  const uint8_t raw[] = {'a', 'n', 'y', 0x00, 0xff};
  EXPECT_EQ(base64_encode(raw), "YW55AP8=");
}

}  // namespace
}  // namespace quillmoor
