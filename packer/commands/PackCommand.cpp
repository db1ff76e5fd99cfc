/*
 * Turns a pack request into a finished launcher. It finds or takes the stub and hands Linux
 * targets to packLinuxLauncher; for Windows it reads and checks the stub, the splash, the identity
 * and the main program's subsystem before any compression. The resource tree is laid out twice
 * with placePackedResources and rebuildAroundStreamed. The first pass uses a placeholder build id
 * and fixes the head written ahead of the payload. The second uses the real id, length and
 * checksum sum once PayloadOutput has streamed the payload, and its head must keep the planned
 * size because the payload already follows it.
 */
#include "PackCommand.h"

#include <algorithm>
#include <vector>

#include "AppFolder.h"
#include "IdentityResources.h"
#include "ImageLimit.h"
#include "LinuxPack.h"
#include "LittleEndian.h"
#include "PackError.h"
#include "PackerPlatform.h"
#include "PayloadHeader.h"
#include "PayloadOutput.h"
#include "PayloadPlan.h"
#include "PeImage.h"
#include "PeResourceUpdate.h"
#include "PngCheck.h"
#include "ResourceTree.h"
#include "Sha256.h"

namespace fs = std::filesystem;

namespace {

// Quotes the displayed path for messages, e.g. 'app.exe' with its single quotes.
std::string shown(const fs::path& path) { return "'" + displayPath(path) + "'"; }

// The stub as read: its bytes, its PE layout, where resources may go, and its resource tree, which
// is edited in memory and rebuilt around the payload.
struct Stub {
  std::vector<uint8_t> image;
  PeLayout layout;
  ResourcePlacement placement;
  ResourceNode resources;
};

// Splits failures into two messages: a layout that cannot be read means the file is not an x86-64
// PE32+, while a failing resource plan or tree means it is one but cannot carry the payload.
Stub readStub(const fs::path& path) {
  Stub stub;
  stub.image = readWholeFile(path);
  try {
    stub.layout = readPeLayout(stub.image);
  } catch (const PackError& error) {
    throw PackError("the stub " + shown(path) + " is not a PE32+ executable for x86-64: " + error.what());
  }
  try {
    stub.placement = planResourcePlacement(stub.image, stub.layout);
    stub.resources = readResourceTree(stub.image, stub.layout);
  } catch (const PackError& error) {
    throw PackError("the stub " + shown(path) + " cannot take the payload: " + error.what());
  }
  return stub;
}

// Only the PNG header is checked, and an empty problem string means it passed; the bytes are kept
// unchanged for the splash resource.
std::vector<uint8_t> readSplash(const fs::path& path) {
  std::vector<uint8_t> png = readWholeFile(path);
  const std::string problem = pngHeaderProblem(png);
  if (!problem.empty()) throw PackError("the splash image " + shown(path) + " is not a PNG image: " + problem);
  return png;
}

// The main program's subsystem, which the launcher takes on so that a console shell treats the
// packed program as it would treat the program itself.
Subsystem subsystemOfMain(const fs::path& path, ByteView image) {
  // Appended only when the layout cannot be read, where naming the subsystem by hand gets round
  // the failure; an unsupported subsystem field gets no hint.
  const std::string hint = "; say which the launcher should be with --console or --windowed";
  PeLayout layout;
  try {
    layout = readPeLayout(image);
  } catch (const PackError& error) {
    throw PackError("cannot tell whether the main program " + shown(path) + " is a console or a windowed program: " +
                    error.what() + hint);
  }
  // The raw field is kept so that an unsupported value can be named in the message.
  const uint16_t field = readSubsystemField(image, layout);
  const std::optional<Subsystem> subsystem = launcherSubsystem(field);
  if (!subsystem) {
    throw PackError("the main program " + shown(path) + " is for subsystem " + subsystemName(field) +
                    ", which Windows does not start as a console or a windowed program");
  }
  return *subsystem;
}

// Reads SizeOfImage from the optional header inside the rebuilt head, so the head must reach past
// that field; the 32-bit value is widened to compare with file lengths.
uint64_t sizeOfImage(const std::vector<uint8_t>& head, const PeLayout& layout) {
  return readU32(&head[layout.optional_header_offset + kOptionalSizeOfImage]);
}

// The identity and its resources, all read and checked before the long work of compressing.
struct Identity {
  AppIdentity values;
  std::vector<IconImage> icon;
  // Empty when no --manifest is given, and then the stub's own manifest resource is left as it is.
  std::optional<std::vector<uint8_t>> manifest;
};

// The --icon and --manifest files are read before the main program, so their errors come first. An
// unreadable main program icon is fatal only when no --icon replaces it; with no icon group at all
// the icon stays empty and the stub's icon is kept.
Identity readIdentity(const IdentityOptions& options, const AppFile& main_program, ByteView main_image,
                      const fs::path& output) {
  Identity identity;
  if (options.icon) identity.icon = readIconOption(*options.icon);
  if (options.manifest) identity.manifest = readManifestOption(*options.manifest);
  const MainProgramResources main = readMainProgramResources(main_program.path, main_image);
  // The output's file name is the fallback product name; outputName throws when there is none,
  // still before any compression.
  identity.values = resolveIdentity(options, main.version, outputName(output));
  if (!options.icon) {
    if (!main.icon_problem.empty()) {
      throw PackError("the main program's icon group, the default icon, cannot be read (" + main.icon_problem +
                      "); give an icon with --icon");
    }
    identity.icon = main.icon;
  }
  return identity;
}

// Gives the stub's resources the packed ones; the payload's bytes are streamed to the file, so its
// leaf only keeps their place. Done once with a placeholder build id to plan, and again with the
// real one: each step replaces what the one before set. The payload is set last, so that setting
// the others cannot move its leaf.
void placePackedResources(ResourceNode& resources, const std::vector<uint8_t>* splash, const Identity& identity,
                          const std::string& build_id, uint64_t payload_length) {
  if (splash != nullptr) setResource(resources, kRtRcdata, kSplashResourceId, kLanguageNeutral, *splash);
  applyIdentityResources(resources, identity.values, build_id, identity.icon, identity.manifest);
  // The leaf's data stays empty while streamed_length stands for the payload: 0 while planning,
  // the real length on the second call.
  ResourceNode& payload = setResource(resources, kRtRcdata, kPayloadResourceId, kLanguageNeutral, {});
  payload.streamed = true;
  payload.streamed_length = payload_length;
}

// Before any work: the payload at its largest must leave the executable within the image limit.
void requireRoomForPayload(const ImagePieces& planned, const PeLayout& layout, const PayloadPlan& plan) {
  // The data alignment is 4096 or the file alignment when larger. The allowance is two of those
  // plus one section alignment, e.g. file alignment 512 and section alignment 4096 give 2 × 4096 +
  // 4096 = 12288.
  const uint64_t data_alignment = std::max<uint64_t>(4096, layout.file_alignment);
  // The larger of the planned file length and SizeOfImage is measured against the payload's
  // resource_bound, so either growing past the limit is caught before compression.
  const std::string problem =
      imageLimitProblem(std::max<uint64_t>(planned.fileLength(), sizeOfImage(planned.head, layout)), plan.resource_bound,
                        2 * data_alignment + layout.section_alignment);
  if (!problem.empty()) throw PackError(problem);
}

// The target asked for, else the stub's; a stub of the other kind than the one asked for is
// refused. A stub of neither kind is left to the target's own reader to refuse.
PackTarget targetOf(const PackRequest& request, const fs::path& stub_path) {
  // Without --stub the default stub was already found for the asked target, so there is nothing to
  // compare.
  if (!request.stub) return request.target.value_or(kDefaultTarget);
  // Only the first four bytes are read; a shorter file gives a shorter view, and an unrecognised
  // kind is left to the target's reader.
  uint8_t start[4] = {};
  InputFile stub(stub_path);
  const std::optional<PackTarget> shown_by_stub = targetOfExecutable(ByteView(start, stub.read(start, sizeof start)));
  if (!request.target) return shown_by_stub.value_or(kDefaultTarget);
  // Only a stub recognised as the other kind is refused; an unrecognised stub with --target keeps
  // the asked target.
  if (shown_by_stub && *shown_by_stub != *request.target) {
    throw PackError(std::string("--target ") + targetName(*request.target) + " does not fit the stub " + shown(stub_path) +
                    ", which is a " + targetName(*shown_by_stub) + " executable");
  }
  return *request.target;
}

}  // namespace

// Lists the places for a default stub, nearest first: beside the tool, in the configured folder
// below it, and two levels up in the platform's bin folder. Normalising collapses places that name
// the same path while keeping the first one's position.
std::vector<fs::path> defaultStubPlaces(const fs::path& tool_directory, PackTarget target) {
  const bool linux_stub = target == PackTarget::linuxX86_64;
  const char* const name = linux_stub ? kLinuxStubFileName : kStubFileName;
  const fs::path places[] = {
      tool_directory / name,
      tool_directory / ONEFILE_STUB_DIRECTORY_FROM_TOOL / name,
      tool_directory / ".." / ".." / (linux_stub ? "host" : "windows") / "bin" / name,
  };
  std::vector<fs::path> found;
  for (const fs::path& place : places) {
    const fs::path normal = place.lexically_normal();
    if (std::find(found.begin(), found.end(), normal) == found.end()) found.push_back(normal);
  }
  return found;
}

fs::path locateDefaultStub(PackTarget target) {
  const std::optional<fs::path> tool = currentExecutablePath();
  if (!tool) throw PackError("cannot find the launcher stub: the tool's own path is unknown; name a stub with --stub EXE");
  const std::vector<fs::path> places = defaultStubPlaces(tool->parent_path(), target);
  std::string looked;
  for (const fs::path& place : places) {
    std::error_code error;
    // An error from is_regular_file, such as an unreachable place, counts as not found, and the
    // search goes on.
    if (fs::is_regular_file(place, error)) return place;
    // Builds the message list: the first name bare, the last after ' and ', the others after ', ';
    // e.g. three missing places give 'a', 'b' and 'c'.
    looked += (looked.empty() ? "" : &place == &places.back() ? " and " : ", ") + shown(place);
  }
  throw PackError("no launcher stub found: looked for " + looked + "; name one with --stub EXE");
}

void packApplication(const PackRequest& request) {
  // Without --stub the stub is looked up for the asked target or the default, so targetOf below
  // only compares when both are given.
  const fs::path stub_path = request.stub ? *request.stub : locateDefaultStub(request.target.value_or(kDefaultTarget));
  std::error_code error;
  // An error from is_directory, e.g. for an output that does not exist yet, counts as not a
  // folder.
  if (fs::is_directory(request.output, error)) throw PackError("the output " + shown(request.output) + " is a folder");
  requireOutputIsNoInput(request.output, stub_path, "stub");
  // Linux targets branch off after only the output checks; the remaining input checks and reads
  // apply to the Windows launcher.
  if (targetOf(request, stub_path) == PackTarget::linuxX86_64) {
    packLinuxLauncher(request, stub_path);
    return;
  }
  if (request.splash) requireOutputIsNoInput(request.output, *request.splash, "splash image");
  if (request.identity.icon) requireOutputIsNoInput(request.output, *request.identity.icon, "icon");
  if (request.identity.manifest) requireOutputIsNoInput(request.output, *request.identity.manifest, "manifest");

  // The stub and the splash are read and checked before the application folder is walked, so a bad
  // stub fails early.
  Stub stub = readStub(stub_path);
  std::vector<uint8_t> splash;
  if (request.splash) splash = readSplash(*request.splash);

  // The first collected file is used as the main program below.
  const std::vector<AppFile> files = collectAppFiles(request.folder, request.main);
  // Each application file is compared with the output too, so the output cannot overwrite a file
  // being packed.
  for (const AppFile& file : files) requireOutputIsNoInput(request.output, file.path, "application file");
  Identity identity;
  Subsystem subsystem;
  {
    // Read once for its identity and its subsystem, and let go before the payload's work: a large
    // program would cost a read per use.
    const std::vector<uint8_t> main_image = readWholeFile(files.front().path);
    identity = readIdentity(request.identity, files.front(), main_image, request.output);
    // An explicit --console or --windowed wins; only otherwise is the main program's own subsystem
    // read.
    subsystem = request.subsystem ? *request.subsystem : subsystemOfMain(files.front().path, main_image);
  }

  // Set in the stub's bytes before planning, so both rebuilds carry it.
  writeSubsystem(stub.image, stub.layout, subsystem);

  const PayloadPlan plan = planPayload(plannedFiles(files), request.layout);
  const std::vector<uint8_t>* splash_bytes = request.splash ? &splash : nullptr;
  // The placeholder id has the real id's length, so the settings resource has the same size in
  // both passes.
  placePackedResources(stub.resources, splash_bytes, identity, std::string(kBuildIdLength, '0'), 0);
  // No checksum sum yet: this pass only fixes the head written before the payload.
  const ImagePieces planned = rebuildAroundStreamed(stub.image, stub.layout, stub.placement, stub.resources, nullptr);
  requireRoomForPayload(planned, stub.layout, plan);

  // The head goes first and the payload right after it; PayloadOutput takes that offset as its
  // start.
  PartialOutput output(request.output);
  output.write(planned.head.data(), planned.head.size());  // rewritten once the payload is known
  PayloadOutput payload(output);
  payload.write(plan.prefix.data(), plan.prefix.size());
  compressPayload(request, files, plan, payload);
  // The trailer is written through the payload, so it is hashed and summed with the rest.
  const std::string trailer = payloadTrailer(payload.length());
  payload.write(trailer.data(), trailer.size());

  // Two hex digits per digest byte give an id of kBuildIdLength characters, like the placeholder.
  const std::string build_id = hexDigits(payload.digest(), kBuildIdLength / 2);
  placePackedResources(stub.resources, splash_bytes, identity, build_id, payload.length());
  // The payload's checksum sum lets the rebuild account for streamed bytes it never holds.
  const ImagePieces packed = rebuildAroundStreamed(stub.image, stub.layout, stub.placement, stub.resources, &payload.sum());
  // A head of another size would put the resources over the payload already written, so the pack
  // stops.
  if (packed.head.size() != planned.head.size()) throw PackError("the payload moved in the executable while it was written");
  output.write(packed.tail.data(), packed.tail.size());
  // The tail follows the payload, then the final head is written over the planned one at the
  // start; commit comes last.
  output.rewriteStart(packed.head.data(), packed.head.size());
  output.commit();
}
