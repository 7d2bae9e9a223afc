// Kiro CLI: sessions under ~/.kiro/sessions/cli as a metadata file (".json": id, folder, times,
// title) beside an optional transcript (".jsonl", the message in "data" under a "kind").

#include <array>
#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "common/platform/file_status.h"
#include "common/platform/os_error.h"
#include "common/platform/read_file.h"
#include "common/text/utf8.h"
#include "external-sessions/src/lib/lines/large_read_gate.h"
#include "external-sessions/src/lib/lines/memory_shortfall.h"
#include "external-sessions/src/lib/sessions/diagnostic.h"
#include "external-sessions/src/lib/sessions/paths.h"
#include "external-sessions/src/lib/sessions/provider_rules.h"
#include "external-sessions/src/lib/sessions/summary.h"

namespace sessions {
namespace {

constexpr std::string_view kMembers[] = {"kind", "data"};
constexpr std::size_t kKind = member_index(kMembers, "kind");
constexpr std::size_t kData = member_index(kMembers, "data");

constexpr std::array<RoleTable, 3> kRoles = {{
    {"Prompt", "user"},
    {"ToolResults", "tool"},
    {"AssistantMessage", "assistant"},
}};

constexpr std::size_t kTextSources[] = {kData};

std::optional<std::string_view> role(const LineValue&, const LineMembers& m) {
  std::string_view kind = m[kKind].as_string();
  if (std::optional<std::string_view> mapped = lookup_role(kRoles, kind)) return mapped;
  if (contains(kind, "Tool")) return "tool";
  return std::nullopt;
}

// The members of a metadata file that a summary takes, in the order they are set.
constexpr std::array<std::string_view, 5> kMetadataFields = {"session_id", "cwd", "created_at",
                                                             "updated_at", "title"};

// A whole file's text, or the system error text; kLinePadding bytes of room follow it, so the
// parser reads it where it lies. The text grows past kLargeReadBytes only under `permit`.
common::Result<std::string> read_whole_file(const std::string& path, LargeReadPermit& permit) {
  // Opened as a transcript is: a folder opens and its read fails.
  const common::Result<platform::OpenedFile, int> opened = platform::open_for_reading(
      path.c_str(), platform::Accept::RegularFileOrFolder, AT_FDCWD, platform::Opening::Gated);
  if (!opened) return common::Failure(platform::os_error_message(opened.error()));
  std::string out;
  const auto before_growing_to = [&](std::size_t size) {
    if (size > kLargeReadBytes) permit.take();
  };
  // Room for the whole text at once, rather than every smaller size taken and dropped before.
  before_growing_to(opened.value().size);
  out.reserve(opened.value().size + kLinePadding);
  const int err = platform::read_to_end(opened.value().fd.get(), out, before_growing_to);
  if (err != 0) return common::Failure(platform::os_error_message(err));
  if (!text::is_valid_utf8(out)) return common::Failure(std::string(platform::kInvalidUtf8Message));
  out.reserve(out.size() + kLinePadding);  // a file that grew as it was read
  return out;
}

// Takes the fields of a metadata file into `s`. A large file is held, parsed and let go of under
// the large-read permit.
void take_metadata(Provider provider, std::string_view path, ExternalSessionSummary& s,
                   std::vector<ParseDiagnostic>& diagnostics, LineParser& parser) {
  LargeReadPermit permit;  // goes last, after the text and its value
  common::Result<std::string> text = read_whole_file(std::string(path), permit);
  if (!text) {
    diagnostics.push_back(diagnostic(provider, path, std::nullopt, kContextMetadata, text.error()));
    return;
  }
  // Read in place: of a document that may hold anything, only five texts are kept.
  common::Result<LineValue, LineError> parsed = parser.parse_in_place(text.value(), true);
  if (!parsed) {
    parser.release();
    diagnostics.push_back(
        diagnostic(provider, path, std::nullopt, kContextMetadata, std::move(parsed).error().text));
    return;
  }
  const std::array<LineValue, 5> fields = parsed.value().members(kMetadataFields);
  s.session_id = std::string(fields[0].as_string());
  s.project_path = std::string(fields[1].as_string());
  s.created_at = std::string(fields[2].as_string());
  s.updated_at = std::string(fields[3].as_string());
  s.title = std::string(fields[4].as_string());
  parser.release();
}

// `path` is the metadata file, read together with the transcript beside it.
ExternalSessionSummary summarize(Provider provider, std::string_view path,
                                 std::vector<ParseDiagnostic>& diagnostics,
                                 LineWorkspace& workspace, LineObserver* observer) {
  ExternalSessionSummary s = empty_summary(provider, path);
  try {
    take_metadata(provider, path, s, diagnostics, workspace.parser);
  } catch (const std::bad_alloc&) {
    // The metadata file cannot be held (its text or its value): the file's diagnostic, and the
    // transcript beside it is still read.
    note_memory_shortfall();
    diagnostics.push_back(diagnostic(provider, path, std::nullopt, kContextMetadata,
                                     platform::os_error_message(ENOMEM)));
  }

  std::string transcript = replace_extension(path, "jsonl");
  if (platform::path_exists(transcript)) {
    s.source_path = lossy_utf8(transcript);
    enrich_from_jsonl(provider, transcript, s, diagnostics, workspace, observer);
  }
  if (s.session_id.empty()) {
    std::string_view stem = file_stem(path);
    if (text::is_valid_utf8(stem)) s.session_id = std::string(stem);
  }
  return finalize_summary(std::move(s));
}

// A transcript is summarised through the metadata file beside it, when there is one.
std::string path_to_summarize(std::string_view source_path) {
  if (file_extension(source_path) == std::string_view("jsonl")) {
    std::string metadata = replace_extension(source_path, "json");
    if (platform::path_exists(metadata)) return metadata;
  }
  return std::string(source_path);
}

}  // namespace

// The lines carry no timestamp the entries or the summary take, nor anything else of the session.
constexpr ProviderRules kKiroRules = {
    .id = "kiro",
    .name = "Kiro CLI",
    .folder = ".kiro/sessions/cli",
    .extension = "json",
    .member_names = kMembers,
    .timestamp = std::nullopt,
    .text_sources = kTextSources,
    .role = role,
    .take_members = nullptr,
    .summarize = summarize,
    .path_to_summarize = path_to_summarize,
};

}  // namespace sessions
