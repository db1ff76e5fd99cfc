/*
 * Reads and checks the sources of a packed application's identity, and writes that identity into a
 * resource tree. Problems with the main program's version and icon are recorded rather than
 * thrown, so the caller decides, while a damaged resource directory in a readable PE throws. The
 * --icon and --manifest files fail with messages naming the file. The manifest check is textual:
 * it looks at the first element and the closing tag without parsing the XML.
 */
#include "IdentityResources.h"

#include <algorithm>
#include <string>

#include "LauncherSettings.h"
#include "PackError.h"
#include "PackerPlatform.h"
#include "PeImage.h"
#include "TextEncoding.h"

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return "'" + displayPath(path) + "'"; }

// The UTF-8 byte-order mark is stripped only for the check; the stored manifest keeps it.
std::vector<uint8_t> withoutByteOrderMark(const std::vector<uint8_t>& bytes) {
  static const uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
  if (bytes.size() >= 3 && std::equal(kMark, kMark + 3, bytes.begin())) return std::vector<uint8_t>(bytes.begin() + 3, bytes.end());
  return bytes;
}

// Why the text is no application manifest, or empty.
std::string manifestProblem(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return "it is empty";
  if (bytes.size() > kLargestManifest) return "it is larger than " + std::to_string(kLargestManifest) + " bytes";
  const std::string text(bytes.begin(), bytes.end());
  // Text that does not convert to UTF-16 is taken as not UTF-8.
  if (!utf16FromUtf8(text)) return "it is not UTF-8 text";
  // The first element after the XML declaration and comments must be the assembly.
  size_t at = 0;
  // Skips declarations and comments in turn, resuming at the '?>' or '-->' found, so the next '<'
  // lies past it; e.g. '<?xml version="1.0"?><assembly>' stops at the second '<'.
  for (;;) {
    at = text.find('<', at);
    if (at == std::string::npos) return "it holds no XML element";
    if (text.compare(at, 2, "<?") == 0) {
      at = text.find("?>", at);
    } else if (text.compare(at, 4, "<!--") == 0) {
      at = text.find("-->", at);
    } else {
      break;
    }
    if (at == std::string::npos) return "a declaration or comment is not closed";
  }
  // '<assembly' must be followed by whitespace, '>', '/' or the end of the text, so '<assemblyX'
  // is refused.
  if (text.compare(at, 9, "<assembly") != 0 || (text.size() > at + 9 && std::string(" \t\r\n>/").find(text[at + 9]) == std::string::npos)) {
    return "its first element is not <assembly>";
  }
  static const std::string kEnd = "</assembly>";
  const size_t last = text.find_last_not_of(" \t\r\n");
  // The first test guards the subtraction when the trimmed text is shorter than '</assembly>'.
  if (last + 1 < kEnd.size() || text.compare(last + 1 - kEnd.size(), kEnd.size(), kEnd) != 0) {
    return "it does not end with </assembly>";
  }
  return "";
}

}  // namespace

MainProgramResources readMainProgramResources(const fs::path& program) {
  const std::vector<uint8_t> image = readWholeFile(program);
  return readMainProgramResources(program, image);
}

// A file whose PE layout cannot be read gives empty results and no error.
MainProgramResources readMainProgramResources(const fs::path& program, ByteView image) {
  MainProgramResources found;
  PeLayout layout;
  try {
    layout = readPeLayout(image);
  } catch (const PackError&) {
    return found;
  }
  ResourceNode tree;
  try {
    tree = readResourceTree(image, layout);
  } catch (const PackError& error) {
    throw PackError("the main program " + shown(program) + ": " + error.what());
  }
  // Only the first version resource and the first icon group are read; each error is kept as a
  // problem for the caller.
  if (const ResourceNode* version = firstResourceOfType(tree, kRtVersion)) {
    try {
      found.version.info = readVersionResource(version->data);
    } catch (const PackError& error) {
      found.version.problem = error.what();
    }
  }
  if (const ResourceNode* group = firstResourceOfType(tree, kRtGroupIcon)) {
    try {
      // Images are looked up by the ids the group lists; a missing one reaches readIconGroup as
      // null.
      found.icon = readIconGroup(group->data, [&](uint16_t id) -> const std::vector<uint8_t>* {
        const ResourceNode* image_node = findResource(tree, kRtIcon, id);
        return image_node != nullptr ? &image_node->data : nullptr;
      });
    } catch (const PackError& error) {
      found.icon_problem = error.what();
    }
  }
  return found;
}

std::vector<IconImage> readIconOption(const fs::path& path) {
  const std::vector<uint8_t> bytes = readWholeFile(path);
  try {
    return readIconFile(bytes);
  } catch (const PackError& error) {
    throw PackError("the icon " + shown(path) + " cannot be used: " + error.what());
  }
}

std::vector<uint8_t> readManifestOption(const fs::path& path) {
  std::vector<uint8_t> bytes = readWholeFile(path);
  const std::string problem = manifestProblem(withoutByteOrderMark(bytes));
  if (!problem.empty()) throw PackError("the manifest " + shown(path) + " is not an application manifest: " + problem);
  // Returns the bytes as read, byte-order mark included.
  return bytes;
}

void applyIdentityResources(ResourceNode& root, const AppIdentity& identity, const std::string& build_id,
                            const std::vector<IconImage>& icon, const std::optional<std::vector<uint8_t>>& manifest) {
  // The settings resource is set on every call, so a later call replaces the earlier build id.
  setResource(root, kRtRcdata, kSettingsResourceId, kLanguageNeutral, settingsResource(identity, build_id));
  // Removing the whole type first leaves no other id or language of the old version behind.
  removeResourceType(root, kRtVersion);
  setResource(root, kRtVersion, 1, kIdentityLanguage, writeVersionResource(versionInfoOf(identity)));
  if (!icon.empty()) {
    removeResourceType(root, kRtIcon);
    removeResourceType(root, kRtGroupIcon);
    // Images take ids 1 to n in the given order.
    for (size_t i = 0; i < icon.size(); ++i) {
      setResource(root, kRtIcon, static_cast<uint16_t>(i + 1), kIdentityLanguage, icon[i].data);
    }
    setResource(root, kRtGroupIcon, 1, kIdentityLanguage, iconGroupResource(icon, 1));
  }
  if (manifest) {
    removeResourceType(root, kRtManifest);
    setResource(root, kRtManifest, 1, kIdentityLanguage, *manifest);
  }
}
