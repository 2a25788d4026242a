// Downloads over real HTTP: a signed link to a stored copy streams it whole,
// and a link that was tampered with, has expired, or names something other
// than one of the store's copies gets its documented error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "asset_server.h"
#include "base/file_io.h"
#include "base/uuid_text.h"
#include "support/case_name.h"

namespace ck::server::asset_test {
namespace {

using namespace std::chrono_literals;

// Fetches stored copies through signed links from a running AssetServer. A test calls start(),
// puts a file straight into the asset directory with storeCopy(), turns its name into a request
// path with linkPath() and reads status and body from the client. The expected answers fall into
// groups: 200 for a good link, 410 once it has expired, 403 when its parts do not match the
// signature, and 404 when the path or the name leads to no copy.
class AssetDownloads : public AssetServer {
 protected:
  // A stored copy holding `bytes`; gives its name.
  std::string storeCopy(const std::string& bytes) {
    std::string name = newUUIDString();
    // The temporary descriptor lives until the end of the whole expression, so the file is closed
    // only after writeAll is done. O_EXCL makes a name already in use a failure instead of
    // overwriting that copy.
    EXPECT_TRUE(writeAll(FileDescriptor(::open(dir_.file(name).c_str(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600))
                             .get(),
                         bytes));
    return name;
  }
  // The path of a copy's link with the client's own file name in place of "${f}".
  std::string linkPath(const std::string& copyName) {
    std::string path = pathOf(transfers_->downloadURL(copyName));
    size_t placeholder = path.rfind("/${f}");
    // The placeholder "/${f}" is five characters long, so this holds only if it ends the URL.
    EXPECT_EQ(placeholder, path.size() - 5) << path;
    return path.substr(0, placeholder) + "/My%20Note.pdf";
  }
};

std::string patternedBytes(size_t size) {
  std::string bytes(size, '\0');
  // i * 7 alone repeats after 256 bytes; adding i / 4093 breaks that. Bytes 0 and 4096 would both
  // be 0, but the second becomes 1, so a block sent from the wrong offset is noticed.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
  return bytes;
}

TEST_F(AssetDownloads, LinkStreamsTheWholeCopyEvenWhenItIsRemovedMeanwhile) {
  start();
  std::string bytes = patternedBytes(8 * 1024 * 1024 + 3);
  std::string name = storeCopy(bytes);
  std::string received;
  bool removed = false;
  // The receiver runs once for each piece that arrives. The first call deletes the copy from the
  // directory, so the remaining bytes must come from a file the server already holds open.
  // Returning true keeps the transfer going.
  auto result = client().Get(linkPath(name), [&](const char* data, size_t length) {
    if (!removed) removed = std::filesystem::remove(dir_.file(name));
    received.append(data, length);
    return true;
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_TRUE(removed);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(bytes.size()));
  // Compared inside EXPECT_TRUE so that a failure prints a size, not megabytes of bytes.
  EXPECT_TRUE(received == bytes) << "received " << received.size() << " bytes";
}

TEST_F(AssetDownloads, EmptyCopyIsAnEmptyAnswer) {
  start();
  auto result = client().Get(linkPath(storeCopy("")));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Length"), "0");
  EXPECT_EQ(result->body, "");
}

TEST_F(AssetDownloads, URLIsAbsoluteAndEndsInThePlaceholder) {
  start();
  // No copy with this name is stored: a link is made without one.
  std::string name = newUUIDString();
  std::string url = transfers_->downloadURL(name);
  EXPECT_EQ(url.rfind(base_ + "/download/" + name + "/", 0), 0u) << url;
  EXPECT_EQ(url.substr(url.size() - 5), "/${f}");
}

// What a fault plan's missing file links to: a signed link of the usual
// form that finds no copy.
TEST_F(AssetDownloads, TheLinkToAMissingFileIsNotFound) {
  start();
  std::string url = transfers_->missingDownloadURL();
  EXPECT_EQ(url.rfind(base_ + "/download/", 0), 0u) << url;
  std::string path = pathOf(url);
  auto result = client().Get(path.substr(0, path.rfind("/${f}")) + "/note.txt");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 404);
  EXPECT_NE(result->body.find("NOT_FOUND"), std::string::npos) << result->body;
}

TEST_F(AssetDownloads, LinkServesUntilItsHourIsUp) {
  start();
  std::string path = linkPath(storeCopy("bytes"));
  // The two steps stand on either side of the limit: at 59:59 the link still serves, at exactly
  // one hour it is refused.
  clock_.advance(1h - 1s);
  auto inTime = client().Get(path);
  ASSERT_TRUE(inTime);
  EXPECT_EQ(inTime->status, 200);
  EXPECT_EQ(inTime->body, "bytes");
  clock_.advance(1s);
  auto late = client().Get(path);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 410);
}

TEST_F(AssetDownloads, TamperedLinkIsDenied) {
  start();
  std::string name = storeCopy("secret");
  std::string path = linkPath(name);
  // /download/<name>/<expiry>/<mac>/<file>
  size_t macAt = path.rfind('/', path.rfind('/') - 1) + 1;
  std::string flippedMac = path;
  // The inner rfind finds the slash before the file name and the outer one the slash before the
  // mac, so macAt is the mac's first character. The swap changes it whatever it was.
  flippedMac[macAt] = flippedMac[macAt] == '0' ? '1' : '0';
  std::string otherName = linkPath(newUUIDString());
  // A link signed for another name gets the stored copy's name. Both are UUIDs of equal length, so
  // the replacement leaves expiry and mac in place.
  otherName.replace(std::string("/download/").size(), name.size(), name);
  std::string laterExpiry = path;
  size_t expiryEnd = macAt - 1;
  // The last digit of the expiry becomes 9, or 8 if it was 9. Either change must break the
  // signature.
  laterExpiry[expiryEnd - 1] = laterExpiry[expiryEnd - 1] == '9' ? '8' : '9';
  for (const std::string& tampered : {flippedMac, otherName, laterExpiry}) {
    auto result = client().Get(tampered);
    ASSERT_TRUE(result) << tampered;
    EXPECT_EQ(result->status, 403) << tampered;
    EXPECT_EQ(errorCodeOf(result), "ACCESS_DENIED") << tampered;
  }
}

std::string lowerCase(std::string text) {
  // tolower is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A validly signed link to a name that is not one of the store's copies.
struct OddName {
  const char* name;
  // The name signed, made from a copy that exists.
  std::string (*signedName)(const std::string& copyName);
};
// Found by GoogleTest through the argument's namespace; failures then show the case name instead
// of raw bytes.
void PrintTo(const OddName& c, std::ostream* out) { *out << c.name; }

class OddDownload : public AssetDownloads, public ::testing::WithParamInterface<OddName> {};

TEST_P(OddDownload, IsNotFound) {
  start();
  // The server signs the odd name itself, so these are not the mismatched links of
  // TamperedLinkIsDenied.
  std::string path = linkPath(GetParam().signedName(storeCopy("stored")));
  auto result = client().Get(path);
  ASSERT_TRUE(result) << path;
  EXPECT_EQ(result->status, 404) << path;
  EXPECT_EQ(errorCodeOf(result), "NOT_FOUND") << path << " " << result->body;
}

// Most of these names are built from a copy that does exist, so a loose lookup could find
// something: the lower-case name would open the copy on a file system that ignores case, and "."
// is the directory itself.
INSTANTIATE_TEST_SUITE_P(
    Names, OddDownload,
    ::testing::Values(
        OddName{"missing_copy", [](const std::string&) { return newUUIDString(); }},
        OddName{"parent_directory", [](const std::string& copy) { return "../" + copy; }},
        OddName{"escaped_slash", [](const std::string& copy) { return "..%2F" + copy; }},
        OddName{"too_short", [](const std::string& copy) { return copy.substr(1); }},
        OddName{"lower_case", [](const std::string& copy) { return lowerCase(copy); }},
        OddName{"dot", [](const std::string&) { return std::string("."); }}),
    ck::testing::CaseName());

TEST_F(AssetDownloads, PathsNotOfALinksShapeAreNotFound) {
  start();
  std::string copy = storeCopy("stored");
  std::string link = linkPath(copy);
  // Has the length and digits of a real mac, which leaves the other part of a path as its fault in
  // the expiry cases.
  const std::string mac(64, '0');
  for (const std::string& path : {
           link.substr(0, link.rfind('/') + 1),                             // no file name
           "/download/" + copy + "/99999999999/x",                          // no mac
           "/download/" + copy + "/-1/" + mac + "/x",                       // expiry not digits
           "/download/" + copy + "/99999999999999999999999/" + mac + "/x",  // beyond int64
           "/download/" + copy + "/1/" + mac.substr(1) + "g/x",             // mac not hex
           std::string("/download/"),
       }) {
    auto result = client().Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
    EXPECT_EQ(errorCodeOf(result), "NOT_FOUND") << path;
  }
}

}  // namespace
}  // namespace ck::server::asset_test
