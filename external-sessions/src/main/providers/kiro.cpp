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
#include "external-sessions/src/main/large_read_gate.h"
#include "external-sessions/src/main/memory_shortfall.h"
#include "external-sessions/src/main/paths.h"
#include "external-sessions/src/main/providers/provider_rules.h"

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

std::string string_or_empty(const json::Value& v, std::string_view name) {
  const json::Value* m = v.find(name);
  return m != nullptr && m->is_string() ? m->as_string() : std::string();
}

// A whole file's text, or the system error text. The text grows past kLargeReadBytes only under
// `permit`.
common::Result<std::string> read_whole_file(const std::string& path, LargeReadPermit& permit) {
  // Opened as a transcript is: a folder opens and its read fails.
  const platform::OpenedFile opened = platform::open_for_reading(
      path.c_str(), platform::Accept::RegularFileOrFolder, AT_FDCWD, platform::Opening::Gated);
  std::string out;
  const int err = opened.error != 0
                      ? opened.error
                      : platform::read_to_end(opened.fd.get(), out, [&](std::size_t size) {
                          if (size > kLargeReadBytes) permit.take();
                        });
  if (err != 0) return common::Failure(platform::os_error_message(err));
  if (!text::is_valid_utf8(out)) return common::Failure(std::string(platform::kInvalidUtf8Message));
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
  common::Result<json::Value> parsed = parser.parse(text.value());
  parser.release();
  if (!parsed) {
    diagnostics.push_back(
        diagnostic(provider, path, std::nullopt, kContextMetadata, std::move(parsed).error()));
    return;
  }
  s.session_id = string_or_empty(parsed.value(), "session_id");
  s.project_path = string_or_empty(parsed.value(), "cwd");
  s.created_at = string_or_empty(parsed.value(), "created_at");
  s.updated_at = string_or_empty(parsed.value(), "updated_at");
  s.title = string_or_empty(parsed.value(), "title");
}

// `path` is the metadata file, read together with the transcript beside it.
ExternalSessionSummary summarize(Provider provider, std::string_view path,
                                 std::vector<ParseDiagnostic>& diagnostics,
                                 TranscriptWorker& worker, LineObserver* observer) {
  ExternalSessionSummary s = empty_summary(provider, path);
  try {
    take_metadata(provider, path, s, diagnostics, worker.parser);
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
    enrich_from_jsonl(provider, transcript, s, diagnostics, worker, observer);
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
