// Ignore rules against git itself: each fixture repository is walked and the files the walk
// keeps are compared with what `git ls-files --cached --others --exclude-standard` lists.
// The walk also stores folders and walks ".git"; both are left out of the comparison.
#include <gtest/gtest.h>

#include "path-search/tests/walk_fixture.h"

namespace walk_test {
namespace {

// The constructor is not explicit, so a braced name such as {"a.log"} in a case list builds a File
// with empty contents.
struct File {
  File(std::string p, std::string c = {}) : path(std::move(p)), contents(std::move(c)) {}
  std::string path;
  std::string contents;
};

// Each list is written below its own base: the repository, its ".git" folder, or the home folder
// that both git and the walk are pointed at.
struct OracleCase {
  const char* name;
  std::vector<File> files;       // relative to the repository
  std::vector<File> git_files;   // relative to ".git" (info/exclude)
  std::vector<File> home_files;  // relative to the private HOME
};

// Files the walk keeps below `repo`, without folders and without ".git".
std::vector<std::string> walked_files(const std::string& repo) {
  // The list stays sorted: relative_paths sorts it and the filter keeps that order, so it compares
  // directly with the sorted list from git.
  std::vector<std::string> out;
  for (const std::string& rel : relative_paths(walk({repo}).items, repo)) {
    // The empty entry is the root itself. The prefix test drops everything inside ".git" but keeps
    // names such as ".gitignore", which neither equal ".git" nor start with ".git/".
    if (rel.empty() || rel == ".git" || rel.rfind(".git/", 0) == 0) continue;
    // The walk also stores folders, but git lists only files, so folders are told apart on disk
    // and dropped.
    if (fs::is_directory(repo + "/" + rel)) continue;
    out.push_back(rel);
  }
  return out;
}

// The check builds a fresh temporary tree for each case. Git is the expected side and the walk
// with default settings is the actual side.
void check_against_git(const OracleCase& c) {
  SCOPED_TRACE(c.name);
  TempTree tree;
  const std::string home = tree.path("home");
  const std::string repo = tree.path("repo");
  tree.add("home/");
  tree.add("repo/");
  // Git must create ".git" before the case's git_files are written into it. The quiet flag makes
  // any output a sign of failure.
  ASSERT_EQ(run_in(home, repo, "git", {"init", "-q", "."}), "");
  for (const File& f : c.files) tree.add("repo/" + f.path, f.contents);
  for (const File& f : c.git_files) tree.add("repo/.git/" + f.path, f.contents);
  for (const File& f : c.home_files) tree.add("home/" + f.path, f.contents);

  // The walk runs in this process, so HOME and XDG_CONFIG_HOME are set here too. That way the walk
  // reads the same private .gitconfig, config folder and global excludes file that run_in gives
  // git.
  const ScopedEnv env_home("HOME", home);
  const ScopedEnv env_xdg("XDG_CONFIG_HOME", home + "/.config");
  // With "-z", names end in NUL bytes, so names holding a line feed or other control bytes, like
  // those of the class test, split correctly.
  const std::vector<std::string> expected = split_sorted(
      run_in(home, repo, "git", {"ls-files", "-z", "--cached", "--others", "--exclude-standard"}),
      '\0');
  // An empty list would mean git failed or listed nothing. An empty walk would then pass
  // unnoticed.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(walked_files(repo), expected);
}

TEST(WalkGitOracle, AgreesWithGitOnFixtureRepositories) {
  const OracleCase cases[] = {
      {"names, extensions, anchoring, folders only",
       {{".gitignore", "*.log\n!keep.log\nbuild/\n/root-only\ndoc/*.txt\n# comment\n\n"},
        {"a.log"},
        {"keep.log"},
        {"sub/b.log"},
        {"sub/keep.log"},
        {"build/x"},
        {"sub/build/y"},
        {"other/build"},
        {"root-only"},
        {"sub/root-only"},
        {"doc/a.txt"},
        {"doc/sub/b.txt"},
        {"x/doc/c.txt"},
        {"plain.c"}},
       {},
       {}},
      {"a nested file overrides its parents",
       {{".gitignore", "*.tmp\nsecret\n"},
        {"a.tmp"},
        {"sub/.gitignore", "!*.tmp\n"},
        {"sub/x.tmp"},
        {"sub/deeper/y.tmp"},
        {"sub/secret"},
        {"other/z.tmp"}},
       {},
       {}},
      {"a re-included file inside an ignored folder stays out",
       {{".gitignore", "logs/\n!logs/keep.txt\n!keep-too.txt\n"},
        {"logs/keep.txt"},
        {"logs/keep-too.txt"},
        {"logs/deep/a"},
        {"kept"}},
       {},
       {}},
      {"double stars",
       {{".gitignore", "**/cache\nfoo/**/bar\nout/**\nmid/**/*.o\n"},
        {"cache/a"},
        {"x/cache/b"},
        {"foo/bar"},
        {"foo/a/b/bar"},
        {"foo/a/bar/z"},
        {"foo/a/barn"},
        {"out/x"},
        {"out/y/z"},
        {"outside/out"},
        {"mid/a.o"},
        {"mid/x/y/b.o"},
        {"mid/x/c.c"},
        {"z.o"}},
       {},
       {}},
      {"escapes and trailing spaces",
       {{".gitignore", "\\#hash\n\\!bang\ntrail   \nspace\\ \n"},
        {"#hash"},
        {"!bang"},
        {"trail"},
        {"space "},
        {"space"},
        {"hash"},
        {"bang"}},
       {},
       {}},
      {"classes and question marks",
       {{".gitignore", "[a-c].txt\nfile[!0-9].md\nv[^x].md\n?.q\n[[:digit:]]*.n\n"},
        {"a.txt"},
        {"d.txt"},
        {"file1.md"},
        {"fileX.md"},
        {"vx.md"},
        {"vy.md"},
        {"x.q"},
        {"xy.q"},
        {"7up.n"},
        {"up7.n"}},
       {},
       {}},
      {"inner and trailing slashes",
       {{".gitignore", "a/b\n/c/d/\ne/**/\n"},
        {"a/b"},
        {"x/a/b"},
        {"c/d/f"},
        {"c/e"},
        {"e/f/g"},
        {"e/h"}},
       {},
       {}},
      {"rules of a nested file are relative to its folder",
       {{"sub/.gitignore", "/anchored\nx/y\n*/deep/*.c\n"},
        {"sub/anchored"},
        {"sub/deeper/anchored"},
        {"anchored"},
        {"sub/x/y"},
        {"sub/z/x/y"},
        {"x/y"},
        {"sub/a/deep/k.c"},
        {"sub/a/b/deep/k.c"}},
       {},
       {}},
      {"the repository exclude file",
       {{"secret.key"}, {"sub/secret.pem"}, {"public.txt"}},
       {{"info/exclude", "secret*\n"}},
       {}},
      {"the global excludes file named in HOME/.gitconfig",
       {{"a.bak"}, {"sub/b.bak"}, {"important.bak"}, {".gitignore", "!important.bak\n"}, {"c.txt"}},
       {},
       {{".gitconfig", "[core]\n\texcludesfile = ~/global-ignore\n"},
        {"global-ignore", "*.bak\n"}}},
      {"the global excludes file named in the config folder's git/config",
       {{"a.x"}, {"b.y"}},
       {},
       {{".gitconfig", "[user]\n\tname = someone\n"},
        {".config/git/config", "[core]\n\texcludesFile = \"~/xdg-ignore\"\n"},
        {"xdg-ignore", "*.x\n"},
        {".config/git/ignore", "*.y\n"}}},
      {"the default global excludes file under the config folder",
       {{"a.swp"}, {"b.txt"}},
       {},
       {{".config/git/ignore", "*.swp\n"}}},
      {"a .gitignore beats info/exclude",
       {{".gitignore", "!keep.key\n"}, {"keep.key"}, {"drop.key"}},
       {{"info/exclude", "*.key\n"}},
       {}},
      {"info/exclude beats the global excludes file",
       {{"keep.key"}, {"drop.key"}, {"sub/keep.key"}},
       {{"info/exclude", "!keep.key\n"}},
       {{".gitconfig", "[core]\n\texcludesfile = ~/global-ignore\n"},
        {"global-ignore", "*.key\n"}}},
  };
  // Each case gets its own repository and home, so no rule from one case leaks into another.
  for (const OracleCase& c : cases) check_against_git(c);
}

// Every named class, plain and negated, against every ASCII byte a name can hold: one folder per
// bracket, whose ".gitignore" leaves out the names "q" and a byte of the class.
TEST(WalkGitOracle, NamedClassesTakeTheBytesGitTakes) {
  OracleCase c{"named classes", {}, {}, {}};
  for (const char* name : {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower", "print",
                           "punct", "space", "upper", "xdigit"}) {
    for (const char* open : {"[", "[!"}) {
      // open[1] is non-zero only for "[!", so the negated form of a class gets its own folder,
      // such as "digit-not".
      const std::string folder = std::string(name) + (open[1] ? "-not" : "");
      // The line is, for example, "q[![:digit:]]". It has no slash, so it applies to names
      // directly in that folder.
      c.files.emplace_back(folder + "/.gitignore", std::string("q") + open + "[:" + name + ":]]\n");
      // Byte 0 cannot appear in a file name and "/" is the separator. That leaves 126 one-byte
      // names after "q" in each of the 24 folders.
      for (int b = 1; b < 0x80; ++b) {
        if (b != '/') c.files.emplace_back(folder + "/q" + static_cast<char>(b));
      }
    }
  }
  // All folders share one repository, so git runs only once for every class and form.
  check_against_git(c);
}

// A folder named like a pattern is left out with everything in it, so git and the walk agree
// on the files; the walk also must not store the folder itself.
TEST(WalkGitOracle, IgnoredFolderIsNeitherStoredNorEntered) {
  // No git init here: an empty ".git" folder is enough. The walk stores it as an entry, and the
  // expected list shows it.
  TempTree tree;
  tree.add("repo/.git/");
  tree.add("repo/.gitignore", "node_modules\n");
  tree.add("repo/node_modules/pkg/index.js");
  // The rule has no slash, so it also matches this deeper "node_modules" folder, not only the one
  // at the top.
  tree.add("repo/src/node_modules/x.js");
  tree.add("repo/src/main.js");
  // "" is the root. Neither "node_modules" folder nor any path below one appears, so both were
  // skipped before being entered.
  EXPECT_EQ(relative_paths(walk({tree.path("repo")}).items, tree.path("repo")),
            (std::vector<std::string>{"", ".git", ".gitignore", "src", "src/main.js"}));
}

}  // namespace
}  // namespace walk_test
