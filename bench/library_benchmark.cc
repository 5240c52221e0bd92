// Throughput of the library scan and of the searches behind it, over libraries
// of realistic sections (the shape bench/make_library.py writes).
//
//   build/native/bench/library_benchmark
//
// bytes_per_second is the library's length over the time of one whole pass.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "library/add_entry.h"
#include "library/registration.h"
#include "library/remove_entry.h"
#include "library/scan.h"
#include "text/encoding.h"
#include "text/search.h"

namespace {

constexpr const char* kVendors[] = {"Orbx",      "FlyTampa",   "Aerosoft",    "Taxi2Gate",
                                    "Drzewiecki", "FSDreamTeam", "LatinVFR", "Imaginesim",
                                    "Cloud9",    "Justsim"};
constexpr const char* kKinds[] = {"Airport", "Landclass", "Mesh",     "PhotoScenery",
                                  "Vector",  "Autogen",   "Airfield", "City"};

// A library of about mebibytes MiB: a [General] head, then numbered area sections.
std::string MakeLibrary(int64_t mebibytes) {
  const size_t target = static_cast<size_t>(mebibytes) << 20;
  std::string library =
      "[General]\r\nTitle=FS World\r\nDescription=Scenery library of the simulator\r\n"
      "Clean_on_Exit=TRUE\r\n\r\n";
  library.reserve(target + 512);
  char section[512];
  for (int area = 1; library.size() < target; ++area) {
    const char* vendor = kVendors[area % 10];
    const char* kind = kKinds[(area / 7) % 8];
    const int length = std::snprintf(
        section, sizeof section,
        "[Area.%03d]\r\nTitle=%s %s %06d\r\n%s=Addon Scenery\\%s\\%s_%06d\r\nLayer=%d\r\n"
        "Active=%s\r\nRequired=FALSE\r\n\r\n",
        area, vendor, kind, area, area % 5 == 0 ? "local" : "Local", vendor, kind, area, area,
        area % 3 ? "TRUE" : "FALSE");
    library.append(section, static_cast<size_t>(length));
  }
  return library;
}

const std::string& Library(int64_t mebibytes) {
  static std::string cached;
  static int64_t cachedSize = -1;
  if (cachedSize != mebibytes) {
    cached = MakeLibrary(mebibytes);
    cachedSize = mebibytes;
  }
  return cached;
}

void CountBytes(benchmark::State& state, const std::string& library) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(library.size()));
}

// Every match of pattern, as the scan walks them.
void FindEvery(benchmark::State& state, std::string_view pattern) {
  const std::string& library = Library(state.range(0));
  const SearchPattern prepared = MakeSearchPattern(pattern, true);
  for (auto _ : state) {
    int32_t matches = 0;
    for (int32_t at = FindPattern(1, library, prepared); at > 0;
         at = FindPattern(at + 2, library, prepared)) {
      ++matches;
    }
    benchmark::DoNotOptimize(matches);
  }
  CountBytes(state, library);
}

void BM_FindEveryHead(benchmark::State& state) { FindEvery(state, "[AREA."); }
void BM_FindEveryLayerKey(benchmark::State& state) { FindEvery(state, "LAYER="); }

// One search through the whole text for a pattern that is not there.
void FindAbsent(benchmark::State& state, int32_t (*find)(int32_t, std::string_view,
                                                          std::string_view),
                std::string_view pattern) {
  const std::string& library = Library(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(find(1, library, pattern));
  CountBytes(state, library);
}

void BM_FindAbsentTitleIgnoringCase(benchmark::State& state) {
  FindAbsent(state, FindTextIgnoringCase, "TITLE=ORBX AIRPORT 999999");
}
void BM_FindAbsentFolderIgnoringCase(benchmark::State& state) {
  FindAbsent(state, FindTextIgnoringCase, "LOCAL=ADDON SCENERY\\ORBX\\AIRPORT_999999");
}
void BM_FindAbsentExact(benchmark::State& state) {
  FindAbsent(state, FindText, "Title=Orbx Airport 999999");
}

// The registration check of an "ADD" of a new product: both key lines are absent.
void BM_CheckRegistration(benchmark::State& state) {
  const std::string& library = Library(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        CheckRegistration(library, "Benchmark Product", "C:\\Addons\\Benchmark Product"));
  }
  CountBytes(state, library);
}

void BM_ScanLibrary(benchmark::State& state) {
  const std::string& library = Library(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ScanLibrary(library, 0));
  CountBytes(state, library);
}

// Telling the library's encoding, as a run with a title or folder beyond ASCII
// does once: a library of ASCII alone is read to its end.
void BM_ClassifyLibrary(benchmark::State& state) {
  const std::string& library = Library(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ClassifyLibrary(library));
  CountBytes(state, library);
}

// The whole in-memory work of an "ADD" and of a "REMOVE" of the section in the
// middle, one step after the other as the editing run takes them, on a text
// with room for the new section as the editing run reads it, less the copy of
// the library that each pass starts from.
void BM_EditInMemory(benchmark::State& state, bool add) {
  const std::string& library = Library(state.range(0));
  const int middle = static_cast<int>(library.size() / 136 / 2);
  char title[64], folder[96];
  std::snprintf(title, sizeof title, "%s %s %06d", kVendors[middle % 10], kKinds[(middle / 7) % 8],
                middle);
  std::snprintf(folder, sizeof folder, "Addon Scenery\\%s\\%s_%06d", kVendors[middle % 10],
                kKinds[(middle / 7) % 8], middle);
  const std::string_view productTitle = add ? "Benchmark Product" : title;
  const std::string_view productFolder = add ? "C:\\Addons\\B" : folder;
  std::string text;
  for (auto _ : state) {
    state.PauseTiming();
    text.clear();
    text.reserve(library.size() + AreaEntryLengthLimit(productTitle, productFolder));
    text = library;
    state.ResumeTiming();
    const Registration found = CheckRegistration(text, productTitle, productFolder);
    const LibraryScan scan = ScanLibrary(text, found.entryPosition);
    if (add) {
      AppendAreaEntry(text, scan.highestArea + 1, scan.highestLayer + 1, productTitle,
                      productFolder, true);
    } else {
      if (scan.sectionStart == 0) state.SkipWithError("the middle section was not located");
      RemoveAreaEntry(text, scan.sectionStart, scan.sectionEnd);
    }
    benchmark::DoNotOptimize(text.data());
  }
  CountBytes(state, library);
}

void BM_AddInMemory(benchmark::State& state) { BM_EditInMemory(state, true); }
void BM_RemoveInMemory(benchmark::State& state) { BM_EditInMemory(state, false); }

}  // namespace

// Library sizes in MiB.
BENCHMARK(BM_FindEveryHead)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindEveryLayerKey)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAbsentTitleIgnoringCase)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAbsentFolderIgnoringCase)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAbsentExact)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRegistration)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLibrary)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyLibrary)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddInMemory)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveInMemory)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
