// The output-digest sweep (bench/output_digest.cpp, built in here with its main renamed) through
// each macOS bundle and through the native module built with the macOS arithmetic, compared case
// by case. The sweep prints a block of lines per module, the bundle's ("Mixara ...") and then the
// native one's ("Mixara_macos ...") over the same cases in the same order. A case's digest counts
// every NaN as one value; the raw digest beside it, which tells NaN payloads apart, differs where
// g++ and clang order the operands of a commutative operation differently, and is left out.
//
// Writes one line per case to the file given, the bundle's result, and fails naming each case
// whose error code, digest or untouched surroundings differ from the native module's.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

int OutputDigestMain(int argc, char** argv);

namespace {

struct Line {
  std::string module, what,
      result;  // "Mixara", "AE8 g97x13 c0 mode1/... smart", "err=0 digest=..."
};

// Splits "<module> <case...> err=..." (or "<module> <format> setup-failed"), dropping " raw=...".
bool Parse(const std::string& text, Line* line) {
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) return false;
  line->module = text.substr(0, space);
  std::string rest = text.substr(space + 1);
  rest = rest.substr(0, rest.find(" raw="));
  const std::size_t err = rest.find(" err=");
  if (err == std::string::npos) {
    line->what = rest;
    line->result = "";
  } else {
    line->what = rest.substr(0, err);
    line->result = rest.substr(err + 1);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  // The sweep prints to standard output: it is sent to a temporary file and read back.
  std::fflush(stdout);
  FILE* sweep = std::tmpfile();
  const int savedStdout = dup(1);
  if (!sweep || savedStdout < 0 || dup2(fileno(sweep), 1) < 0) {
    std::perror("redirecting the sweep");
    return 2;
  }
  char name[] = "tavu_output_digest";
  char* args[] = {name, nullptr};
  const int status = OutputDigestMain(1, args);
  std::fflush(stdout);
  dup2(savedStdout, 1);
  close(savedStdout);
  if (status != 0) {
    std::fprintf(stderr, "the sweep failed with status %d\n", status);
    return 1;
  }

  std::rewind(sweep);
  std::map<std::string, std::vector<Line>> byModule;
  std::vector<std::string> order;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, sweep)) {
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    Line line;
    if (!Parse(text, &line)) continue;
    if (!byModule.count(line.module)) order.push_back(line.module);
    byModule[line.module].push_back(line);
  }
  std::fclose(sweep);

  std::ofstream out(argv[1]);
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 2;
  }
  std::size_t cases = 0, differences = 0;
  for (const std::string& module : order) {
    if (module.size() > 6 && module.compare(module.size() - 6, 6, "_macos") == 0) continue;
    const std::vector<Line>& bundle = byModule[module];
    const std::vector<Line>& native = byModule[module + "_macos"];
    if (bundle.size() != native.size()) {
      std::fprintf(stderr, "%s: %zu cases through the bundle, %zu through %s_macos\n",
                   module.c_str(), bundle.size(), native.size(), module.c_str());
      ++differences;
    }
    for (std::size_t i = 0; i < bundle.size(); ++i) {
      const Line& b = bundle[i];
      std::string text = b.module + " " + b.what + " " + b.result;
      ++cases;
      if (i >= native.size() || native[i].what != b.what || native[i].result != b.result) {
        const std::string expected =
            i < native.size() ? native[i].what + " " + native[i].result : "no such case";
        text += "  DIFFERS; native: " + expected;
        if (++differences <= 50) std::fprintf(stderr, "%s\n", text.c_str());
      }
      out << text << '\n';
    }
  }
  out.close();
  std::printf("%zu cases through %zu bundles compared with the native modules: %zu differ; %s\n",
              cases, order.size() / 2, differences, argv[1]);
  if (cases == 0) {
    std::fprintf(stderr, "the sweep rendered nothing\n");
    return 1;
  }
  return differences == 0 && out ? 0 : 1;
}
