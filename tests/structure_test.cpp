// Each deliverable as a file: what it exports and imports, its resources and version, its declared gauge.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "host/load/pe_image.h"
#include "host/load/version_info.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

// Expected structure of one deliverable. face_id, face_width and face_height are checked against
// the first element and the face size after Install. help_id is checked against the first mouse
// rectangle, and it is 0 for every module but two. gauge_name and default_size are checked against
// the gauge header.
struct Deliverable {
  const char* module;
  const char* gauge_name;
  uint32_t default_size;
  uint32_t face_id;
  int face_width, face_height;
  uint32_t help_id;
  const char* file_description;
  const char* product_name;
  // Bitmap resource ids in the order image.resources() yields them, so the order matters as well
  // as the set.
  std::vector<uint32_t> bitmaps;
};

// Nine entries. AreTheNine requires this table to match both the build's module list and
// deliverables.txt, and Built() draws its parameters from it by module name.
const Deliverable kDeliverables[] = {
    {"Halvirk_Fuel",
     "Fuel Indicator",
     276,
     200,
     276,
     276,
     42500,
     "Halvirk Gauge",
     "Halvirk Fuel Quantity Gauge",
     {200, 300}},
    {"Corvale_Gear",
     "Corvale Gear Indicator",
     101,
     100,
     79,
     102,
     0,
     "Corvale Gauge",
     "Corvale Gear Indicator",
     {100, 300, 400}},
    {"Corvale_OilTemp",
     "Corvale Oil Temperature Guage",
     276,
     200,
     276,
     276,
     0,
     "Corvale Gauge",
     "Corvale Oil Temp Gauge",
     {200, 300}},
    {"Corvale_Boost",
     "Corvale Boost Gauge",
     276,
     200,
     276,
     276,
     0,
     "Corvale Gauge",
     "Corvale Boost Indicator",
     {200, 300}},
    {"Corvale_Airspeed",
     "Corvale Airspeed Gauge",
     276,
     200,
     276,
     276,
     0,
     "Corvale Gauge",
     "Corvale Airspeed Indicator",
     {200, 300}},
    {"Druvenna_Altimeter",
     "Druvenna Altimeter",
     181,
     200,
     307,
     311,
     0,
     "Druvenna Gauge",
     "Druvenna Altimeter",
     {200, 300, 400, 500, 600, 603}},
    {"Corvale_Attitude",
     "Corvale Attitude Indicator",
     314,
     200,
     314,
     314,
     42245,
     "Corvale Gauge",
     "Corvale Attitude Indicator",
     {200, 300, 303, 400, 403}},
    {"Druvenna_Turn",
     "Druvenna Turn Coordinator",
     181,
     200,
     302,
     302,
     0,
     "Druvenna Gauge",
     "Druvenna Turn Coordinator",
     {200, 300, 400}},
    {"Halvirk_VSI", "Druvenna VSI Gauge", 181, 200, 272, 272, 0, "Halvirk Gauge", "Halvirk VS Indicator", {200, 300}},
};

// Lets gtest print a failing parameter as its module name rather than as raw bytes.
void PrintTo(const Deliverable& d, std::ostream* os) { *os << d.module; }

// The deliverables this build makes.
std::vector<Deliverable> Built() {
  std::vector<Deliverable> built;
  // GAUGE_MODULE_NAMES is one comma-separated string. For example, "Corvale_Gear,Halvirk_Fuel"
  // yields two names in that order, and an empty string yields none.
  std::stringstream names(GAUGE_MODULE_NAMES);
  for (std::string name; std::getline(names, name, ',');) {
    auto it = std::find_if(std::begin(kDeliverables), std::end(kDeliverables),
                           [&](const Deliverable& d) { return name == d.module; });
    // A built name absent from the table is reported and then left out, so no structure test runs
    // for it.
    if (it == std::end(kDeliverables))
      ADD_FAILURE() << name << " is built but is no known deliverable";
    else
      built.push_back(*it);
  }
  return built;
}

// The gauges found under gauges/engine and gauges/flight are the nine, no more and no fewer: in this build's list
// and in the list build.sh copies into dist/ (the win32 build's deliverables.txt). Gauges of gauges/new are not.
TEST(Deliverables, AreTheNine) {
  std::vector<std::string> nine;
  for (const Deliverable& d : kDeliverables) nine.push_back(d.module);
  // Both lists are sorted so only membership counts, not order. A duplicate name still makes the
  // lists unequal.
  std::sort(nine.begin(), nine.end());
  std::vector<std::string> listed;
  std::stringstream names(GAUGE_MODULE_NAMES);
  for (std::string name; std::getline(names, name, ',');) listed.push_back(name);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, nine);
  // deliverables.txt sits beside the win32 module folder and holds one name per line. If the file
  // is missing or unreadable, ReadFile gives an empty string and the comparison fails.
  std::stringstream lines(ReadFile(std::filesystem::path(GAUGE_WIN32_MODULE_DIR).parent_path() / "deliverables.txt"));
  std::vector<std::string> copied;
  for (std::string line; std::getline(lines, line);) copied.push_back(line);
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, nine);
}

class StructureTest : public ::testing::TestWithParam<Deliverable> {
 protected:
  // Each test gets a fresh parse of the emulated .gau build of its parameter.
  PeImage image = PeImage::FromFile(ModulePath(GetParam().module, true));
};

TEST_P(StructureTest, ExportsOnlyTheTwoRecordsAndImportsNothing) {
  std::vector<std::string> names;
  for (const PeExport& e : image.exports()) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  // Exactly these two names after sorting, whatever order the export table lists them in.
  EXPECT_EQ(names, (std::vector<std::string>{"ImportTable", "Linkage"}));
  // The export directory's own name must be the module plus ".gau", for example
  // "Corvale_Gear.gau".
  EXPECT_EQ(image.export_dll_name(), std::string(GetParam().module) + ".gau");
  EXPECT_TRUE(image.imported_dlls().empty());
  // The entry point must be nonzero and the image must carry relocations.
  EXPECT_NE(image.entry_point_rva(), 0u);
  EXPECT_GT(image.relocation_count(), 0u);
  for (const PeExport& e : image.exports()) {
    // Each export must fall inside some section, and that section must not be executable, because
    // both records are data.
    const PeSection* s = image.SectionAt(e.rva);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->executable()) << e.name << " is data";
  }
}

TEST_P(StructureTest, CarriesItsBitmapsAndVersionInUsEnglish) {
  std::vector<uint32_t> bitmaps;
  // Every resource, not only the bitmaps, must be tagged US English.
  for (const PeResource& r : image.resources()) {
    EXPECT_EQ(r.language, kLanguageUsEnglish) << "resource " << r.type << "/" << r.id;
    if (r.type == kResourceTypeBitmap) bitmaps.push_back(r.id);
  }
  EXPECT_EQ(bitmaps, GetParam().bitmaps);
  auto data = image.FindResource(kResourceTypeVersion, 1);
  ASSERT_TRUE(data);
  VersionInfo v = ParseVersionInfo(*data, GetParam().module);
  // The high word 1 and low word 0 of the ms value, together with an ls value of 0, give version
  // 1.0.0, matching the FileVersion and ProductVersion strings below.
  EXPECT_EQ(v.file_version_ms, 0x10000u);
  EXPECT_EQ(v.file_version_ls, 0u);
  EXPECT_EQ(v.product_version_ms, 0x10000u);
  EXPECT_EQ(v.product_version_ls, 0u);
  EXPECT_EQ(v.flags_mask, 0x3fu);
  EXPECT_EQ(v.flags, 0u);
  EXPECT_EQ(v.os, 0x10004u);
  EXPECT_EQ(v.type, 1u);
  EXPECT_EQ(v.subtype, 0u);
  EXPECT_EQ(v.date_ms | v.date_ls, 0u);
  // String table key 0409 04b0 means US English in code page 1200. The translation entry packs the
  // same pair as a single word with the code page in the high half.
  EXPECT_EQ(v.table, "040904b0");
  using Strings = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(v.strings, (Strings{{"CompanyName", "Independent cockpit instrument makers"},
                                {"FileDescription", GetParam().file_description},
                                {"FileVersion", "1.0.0"},
                                {"LegalCopyright", "Free to use on any simulator panel"},
                                {"ProductName", GetParam().product_name},
                                {"ProductVersion", "1.0.0"}}));
  EXPECT_EQ(v.translations, std::vector<uint32_t>{0x04b00409});
}

TEST_P(StructureTest, DeclaresItsGauge) {
  LoadedGauge gauge(GetParam().module, true);
  EXPECT_EQ(gauge->linkage().module_id, 19u);
  EXPECT_EQ(gauge->linkage().gauges.size(), 1u);
  // The fuel gauge names one empty routine as both start and stop; the others have two.
  bool one_routine = std::string(GetParam().module) == "Halvirk_Fuel";
  EXPECT_EQ(gauge->linkage().module_init == gauge->linkage().module_deinit, one_routine);
  EXPECT_NE(gauge->linkage().module_init, 0u);
  EXPECT_EQ(gauge->header().header_version, 610u);
  EXPECT_EQ(gauge->header().name, GetParam().gauge_name);
  EXPECT_EQ(gauge->header().default_size, GetParam().default_size);
  // Elements, face size and mouse rectangles are read only after Install, which the test calls
  // here.
  gauge->Install();
  ASSERT_FALSE(gauge->elements().empty());
  EXPECT_EQ(gauge->elements()[0].record.resource_id, GetParam().face_id);
  EXPECT_EQ(gauge->face_size().x, GetParam().face_width);
  EXPECT_EQ(gauge->face_size().y, GetParam().face_height);
  ASSERT_FALSE(gauge->mouse_rects().empty());
  EXPECT_EQ(gauge->mouse_rects()[0].help_id, GetParam().help_id);
}

// Suites are made only for deliverables this build lists. Each test is named by its module, for
// example Deliverables/StructureTest.DeclaresItsGauge/Corvale_Gear.
INSTANTIATE_TEST_SUITE_P(Deliverables, StructureTest, ::testing::ValuesIn(Built()),
                         [](const auto& info) { return std::string(info.param.module); });

}  // namespace
}  // namespace gaugehost::testing
