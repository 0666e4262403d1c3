// The records the host follows from Linkage and ImportTable: the gauge header, the element tree with each
// element's bitmaps and table, and the failure lists.
#include <algorithm>
#include <cmath>
#include <map>

#include "host/check/checker.h"
#include "host/load/names.h"
#include "host/scene/panel.h"

namespace gaugehost::checking {

namespace {
// Image flag bits the checker accepts; CheckElement warns about any other bit that is set.
constexpr uint32_t kKnownImageFlags = g::IMAGE_TRANSPARENCY | g::IMAGE_ERASE | g::IMAGE_BRIGHT | g::IMAGE_HIDDEN;
}  // namespace

// Bytes the host reads for an element of each kind. An unknown kind counts as just its header, so
// the walk can still check that much.
uint32_t RecordSize(int32_t kind) {
  switch (kind) {
    case g::ELEMENT_STATIC_IMAGE: return sizeof(g::StaticImageElement);
    case g::ELEMENT_NEEDLE: return sizeof(g::NeedleElement);
    case g::ELEMENT_SPRITE: return sizeof(g::SpriteElement);
    default: return sizeof(g::ElementHeader);
  }
}

// Each axis holds the guest address of its source field, found with offsetof from the element's
// address, and a pointer into e.sprite. The result is therefore valid only while e lives
// unchanged.
std::vector<Axis32> SpriteAxes(const Element& e) {
  const g::SpriteElement& s = e.sprite;
  return {{"x", e.address + static_cast<uint32_t>(offsetof(g::SpriteElement, x_source)), &s.x_source, s.x_callback,
           s.x_scale},
          {"y", e.address + static_cast<uint32_t>(offsetof(g::SpriteElement, y_source)), &s.y_source, s.y_callback,
           s.y_scale},
          {"angle", e.address + static_cast<uint32_t>(offsetof(g::SpriteElement, angle_source)), &s.angle_source,
           s.angle_callback, s.angle_scale}};
}

void Checker::CheckRecords() {
  const std::optional<uint32_t> linkage_rva = pe_->FindExport("Linkage");
  const std::optional<uint32_t> import_rva = pe_->FindExport("ImportTable");
  // The import table is checked whether or not Linkage exists. Both addresses are export RVAs
  // added to the base the image was placed at.
  if (import_rva) CheckImportTable(base_ + *import_rva);
  if (!linkage_rva) return;
  const uint32_t at = base_ + *linkage_rva;
  if (std::string why = WhyNotData(at, sizeof(g::Linkage), false); !why.empty()) {
    Error("Linkage", "the record " + why);
    return;
  }
  const auto l = Get<g::Linkage>(at);
  if (l.module_id != g::MODULE_ID) Error("Linkage", "module_id is " + std::to_string(l.module_id) + ", not 19");
  // The init and deinit addresses are kept even when they fail the checks below.
  module_init_ = l.ModuleInit;
  module_deinit_ = l.ModuleDeinit;
  CheckRoutineField("Linkage", "ModuleInit", l.ModuleInit);
  CheckRoutineField("Linkage", "ModuleDeinit", l.ModuleDeinit);
  if (l.reserved[0] || l.reserved[1] || l.reserved[2]) Warning("Linkage", "the reserved words are not zero");
  // Only the first gauge is followed. The list must hold exactly one gauge, so a second non-null
  // entry is an error.
  if (l.gauges[0] == 0) {
    Error("Linkage", "lists no gauge: its gauge list begins with null");
    return;
  }
  if (l.gauges[1] != 0)
    Error("Linkage", "the gauge list is not ended by a null pointer after its gauge (offset " +
                         std::to_string(offsetof(g::Linkage, gauges[1])) + " holds " + Hex(l.gauges[1]) + ")");
  CheckGaugeHeader(l.gauges[0]);
}

void Checker::CheckImportTable(uint32_t at) {
  // The table must be writable because the host stores its services pointer there. On failure
  // import_table_ goes back to 0, so it reads as no table.
  import_table_ = at;
  if (std::string why = WhyNotData(at, sizeof(g::ImportTable), true); !why.empty()) {
    Error("ImportTable", "the record " + why);
    import_table_ = 0;
    return;
  }
  const auto t = Get<g::ImportTable>(at);
  if (t.service_id != g::SERVICE_ID) Error("ImportTable", "service_id is " + std::to_string(t.service_id) + ", not 15");
  if (t.services != 0) Warning("ImportTable", "services is " + Hex(t.services) + ", not null: the host writes it");
  if (t.end_id != 0 || t.end_pointer != 0) Error("ImportTable", "is not ended by an all-zero entry");
}

void Checker::CheckGaugeHeader(uint32_t at) {
  if (std::string why = WhyNotData(at, sizeof(g::GaugeHeader), false); !why.empty()) {
    Error("GaugeHeader", "the record " + why);
    return;
  }
  // header_ is set only once the header is readable; CheckElement compares each element's gauge
  // field against it.
  header_ = at;
  const auto h = Get<g::GaugeHeader>(at);
  if (h.header_version != g::HEADER_VERSION)
    Error("GaugeHeader", "header_version is " + std::to_string(h.header_version) + ", not 610");
  CheckName(h.name);
  const std::pair<const char*, uint32_t> routines[] = {
      {"Query", h.Query},   {"Install", h.Install},   {"Initialize", h.Initialize},
      {"Update", h.Update}, {"Generate", h.Generate}, {"Draw", h.Draw},
      {"Kill", h.Kill}};
  for (const auto& [name, address] : routines) {
    CheckRoutineField("GaugeHeader", name, address);
    // routines_ records only the routines that point into an executable section, keyed by their
    // name.
    if (WhyNotRoutine(address).empty()) routines_[name] = address;
  }
  if (h.reserved != 0 ||
      std::any_of(std::begin(h.reserved_tail), std::end(h.reserved_tail), [](uint32_t w) { return w != 0; }))
    Warning("GaugeHeader", "the reserved words are not zero");
  // root_element is a pointer to a guest pointer. The pointer slot must be readable, and the root
  // address is the word stored there.
  if (std::string why = WhyNotData(h.root_element, kGuestPointer, false); !why.empty()) {
    Error("GaugeHeader", "root_element " + why);
  } else {
    root_ = Get<uint32_t>(h.root_element);
    CheckTree();
  }
  // Runs after CheckTree because the height check needs face_, which the tree sets from the root
  // bitmap.
  CheckDefaultSize(h.default_size);
}

// A panel line without a width places the gauge at its default size, as wide as a window may be at most; its face
// then keeps its proportions, and the picture that makes must fit too.
void Checker::CheckDefaultSize(uint32_t default_size) {
  const std::string limit = "a gauge's default width on a panel is 1 to " + std::to_string(kMaxDesign) +
                            " design units, the widest a panel window can be";
  if (default_size == 0 || default_size > kMaxDesign) {
    // A size of 2^31 or more is also shown as the negative number the same bits make.
    const auto as_signed = static_cast<int32_t>(default_size);
    Warning("GaugeHeader", "default_size is " + std::to_string(default_size) +
                               (as_signed < 0 ? " (" + std::to_string(as_signed) + " as a signed number)" : "") + "; " +
                               limit);
    return;
  }
  if (!face_ || face_->x <= 0) return;
  // The height keeps the face's proportions, rounded to the nearest pixel: a 200 x 100 face at
  // default_size 300 gives (100 * 300 + 100) / 200 = 150.
  const int64_t height = (int64_t{face_->y} * default_size + face_->x / 2) / face_->x;
  if (height > kMaxPictureSide)
    Warning("GaugeHeader", "default_size " + std::to_string(default_size) + " would draw the face (" +
                               std::to_string(face_->x) + " x " + std::to_string(face_->y) + ") " +
                               std::to_string(height) + " pixels high, beyond the " + std::to_string(kMaxPictureSide) +
                               " a picture may have");
}

void Checker::CheckName(uint32_t at) {
  // Reading one byte first places the name in a section; the terminator is then searched for only
  // up to that section's end.
  if (std::string why = WhyNotData(at, 1, false); !why.empty()) {
    Error("GaugeHeader", "name " + why);
    return;
  }
  const PeSection* s = SectionOf(at);
  // room is the number of bytes from the name to the end of its section.
  const uint32_t room = s->rva + s->size - (at - base_);
  const char* begin = reinterpret_cast<const char*>(image_.data()) + (at - base_);
  const void* nul = std::memchr(begin, 0, room);
  if (nul == nullptr) {
    Error("GaugeHeader", "name is not NUL-terminated within section " + s->name);
    return;
  }
  const std::string name(begin, static_cast<const char*>(nul));
  if (name.empty()) Warning("GaugeHeader", "name is empty");
  // Where char is signed, bytes from 0x80 up are negative, so the first test catches them.
  if (std::any_of(name.begin(), name.end(), [](char c) { return c < 0x20 || c > 0x7e; }))
    Error("GaugeHeader", "name is not printable ASCII");
}

std::string Checker::NameAt(uint32_t address) const {
  // A linear search over the elements found so far; an address not yet read is named by its hex
  // value.
  for (const Element& e : elements_)
    if (e.address == address) return e.name;
  return "the element at " + Hex(address);
}

// The validator's side of the tree walk: each element read from the image as loaded, where the host will write into
// it, and what breaks the walk named after the elements as far as they are known.
class Checker::TreeReader : public ElementTreeReader {
 public:
  explicit TreeReader(Checker& checker) : c_(checker) {}

  // Checks only the header, and as writable because the host writes into elements. The element
  // waits in read_ until Take learns whether its full record fits.
  std::optional<int32_t> Read(uint64_t address, std::optional<size_t> parent) override {
    const uint32_t at = static_cast<uint32_t>(address);
    if (std::string why = c_.WhyNotData(at, sizeof(g::ElementHeader), true); !why.empty()) {
      c_.Error(Subject(parent), "the element " + why);
      return std::nullopt;
    }
    read_ = Element{};
    read_.address = at;
    read_.header = c_.Get<g::ElementHeader>(at);
    read_.name = ElementName(read_.header.kind, read_.header.resource_id);
    return read_.header.kind;
  }

  // Checks the whole record for its kind, copies the needle or sprite body, then appends the
  // element to elements_ before its children are read. Subject looks parents up by index in
  // elements_, so that entry must already exist when a child fails.
  std::optional<std::vector<uint64_t>> Take(size_t, std::optional<size_t>, int) override {
    const int32_t kind = read_.header.kind;
    if (std::string why = c_.WhyNotData(read_.address, RecordSize(kind), true); !why.empty()) {
      c_.Error(read_.name, "the record " + why);
      return std::nullopt;
    }
    if (kind == g::ELEMENT_NEEDLE) read_.needle = c_.Get<g::NeedleElement>(read_.address);
    if (kind == g::ELEMENT_SPRITE) read_.sprite = c_.Get<g::SpriteElement>(read_.address);
    const std::string name = read_.name;
    const uint32_t children = read_.header.next_elements;
    c_.elements_.push_back(std::move(read_));
    // A null next_elements means no children, and the empty vector ends this branch of the walk.
    if (children == 0) return std::vector<uint64_t>{};
    return c_.ReadChildren(name, children);
  }

  void Problem(const GrammarProblem& p) const {
    const std::string parent = Subject(p.parent);
    switch (p.what) {
      case GrammarProblem::kTreeCycle:
        c_.Error(parent, "next_elements leads back to " + c_.NameAt(static_cast<uint32_t>(p.address)) +
                             ", above it in the tree: the tree has a cycle");
        break;
      case GrammarProblem::kTreeListedTwice:
        c_.Error(parent, "lists " + c_.NameAt(static_cast<uint32_t>(p.address)) +
                             ", which already appears in the tree: each element is listed once");
        break;
      case GrammarProblem::kTreeTooLarge:
        c_.Error(parent, "the element tree has more than " + std::to_string(kMaxElements) + " elements");
        break;
      case GrammarProblem::kUnknownElementKind:
        c_.Error(read_.name + " at " + Hex(p.address),
                 "has unknown kind " + std::to_string(p.kind) + " (0 static image, 1 needle, 6 sprite)");
        break;
      default: break;  // not a problem of the tree
    }
  }

 private:
  std::string Subject(std::optional<size_t> parent) const {
    // A problem with no parent arises at the root pointer itself.
    return parent ? c_.elements_[*parent].name : "the root pointer";
  }

  Checker& c_;
  Element read_;
};

void Checker::CheckTree() {
  if (root_ == 0) {
    Error("GaugeHeader", "the root pointer is null: the gauge has no root element");
    return;
  }
  TreeReader reader(*this);
  // The reader turns problems found by the walk into findings, because it knows the element names.
  WalkElementTree(root_, reader, [&reader](const GrammarProblem& p) { reader.Problem(p); });
  if (elements_.empty()) return;
  // Names are settled before any bitmap loads, so every later finding uses the disambiguated name.
  NameElements();
  if (elements_[0].header.kind != g::ELEMENT_STATIC_IMAGE)
    Error(elements_[0].name, "is the root element, which must be the static image of the face");
  for (size_t i = 0; i < elements_.size(); ++i)
    elements_[i].bitmap = LoadBitmap(elements_[i].name, elements_[i].header.resource_id);
  if (elements_[0].header.kind == g::ELEMENT_STATIC_IMAGE && elements_[0].bitmap)
    face_ = Point{elements_[0].bitmap->width, elements_[0].bitmap->height};
  // Only the first element is treated as the root, whose own placement is not checked against the
  // face.
  for (size_t i = 0; i < elements_.size(); ++i) CheckElement(elements_[i], i == 0);
}

std::vector<uint64_t> Checker::ReadChildren(const std::string& subject, uint32_t list) {
  std::vector<uint64_t> out;
  for (uint32_t i = 0;; ++i) {
    const uint32_t at = list + kGuestPointer * i;
    // The first unreadable slot is the list pointer itself; a later one means the list ran off its
    // section before a null.
    if (std::string why = WhyNotData(at, kGuestPointer, false); !why.empty()) {
      Error(subject, i == 0 ? "next_elements " + why
                            : "next_elements runs out of its section after " + std::to_string(i) +
                                  " entries without a null terminator");
      return out;
    }
    const auto child = Get<uint32_t>(at);
    if (child == 0) break;
    // Tested after the null check, so a list of exactly kMaxElements entries plus its terminator
    // passes.
    if (i == kMaxElements) {
      Error(subject, "next_elements has no null terminator within " + std::to_string(kMaxElements) + " entries");
      return out;
    }
    // Entries need only lie in a section here, not in a writable one; Read applies the full check
    // when the walk visits them.
    if (!WhyNotData(child, sizeof(g::ElementHeader), false).empty()) {
      Error(subject, "next_elements entry " + std::to_string(i) + " (" + Hex(child) +
                         ") is not an element of the image: the list is not ended by null");
      return out;
    }
    out.push_back(child);
  }
  // Reached only when the very first entry is null.
  if (out.empty()) Warning(subject, "next_elements is an empty list; an element without children has null there");
  return out;
}

// Elements are named as the host knows them: kind and bitmap, and the variable where that is not enough.
void Checker::NameElements() {
  // Only names shared by two or more elements change. Needles and sprites gain their variable id,
  // and static images are numbered in tree order, so two static images both named N become N #1
  // and N #2. Two needles on the same variable still share a name.
  std::map<std::string, int> count;
  for (const Element& e : elements_) ++count[e.name];
  std::map<std::string, int> seen;
  for (Element& e : elements_) {
    if (count[e.name] < 2) continue;
    const std::string base = e.name;
    if (e.header.kind == g::ELEMENT_NEEDLE) e.name += " (variable " + std::to_string(e.needle.source.id) + ")";
    if (e.header.kind == g::ELEMENT_SPRITE) e.name += " (variable " + std::to_string(e.sprite.angle_source.id) + ")";
    if (e.header.kind == g::ELEMENT_STATIC_IMAGE) e.name += " #" + std::to_string(++seen[base]);
  }
}

const IndexedBitmap* Checker::LoadBitmap(const std::string& subject, uint32_t id, const char* role) {
  // Each id is looked up once. A missing or unparsable bitmap leaves an empty entry, so later
  // calls return null without reporting again.
  if (auto it = bitmaps_.find(id); it != bitmaps_.end()) return it->second ? &*it->second : nullptr;
  std::optional<IndexedBitmap>& out = bitmaps_[id];
  const auto data = pe_->FindResource(kResourceTypeBitmap, id);
  if (!data) {
    Error(subject, std::string(role) + " " + std::to_string(id) + " is missing from the module's resources");
    return nullptr;
  }
  try {
    out = ParseBitmap(*data, "bitmap " + std::to_string(id));
  } catch (const ModuleError& e) {
    Error(subject, e.what());
    return nullptr;
  }
  const uint8_t* d = data->data();
  // The word at byte 32 of the resource is read little-endian as the palette size; 0 and 256 are
  // accepted.
  const uint32_t colours = d[32] | d[33] << 8 | d[34] << 16 | static_cast<uint32_t>(d[35]) << 24;
  if (colours != 0 && colours != 256)
    Warning(subject,
            "bitmap " + std::to_string(id) + " has a palette of " + std::to_string(colours) + " entries, not 256");
  // Any copy of this id in US English passes, whatever other languages the same id also has.
  const bool english = std::any_of(pe_->resources().begin(), pe_->resources().end(), [&](const PeResource& r) {
    return r.type == kResourceTypeBitmap && r.id == id && r.language == kLanguageUsEnglish;
  });
  if (!english) Warning(subject, "bitmap " + std::to_string(id) + " is not in US English (language 1033)");
  return &*out;
}

void Checker::CheckElement(const Element& e, bool root) {
  const g::ElementHeader& h = e.header;
  if (h.gauge != header_)
    Warning(e.name, "gauge is " + Hex(h.gauge) + ", not the module's GaugeHeader " + Hex(header_));
  if (h.image_flags & ~kKnownImageFlags)
    Warning(e.name, "image_flags " + Hex(h.image_flags) + " has bits the host does not know (" +
                        Hex(h.image_flags & ~kKnownImageFlags) + ")");
  if (h.special_flags != 0) Warning(e.name, "special_flags is " + Hex(h.special_flags) + ", not 0");
  if (h.reserved != 0) Warning(e.name, "the reserved word is not zero");
  // Fields the host owns must start at zero.
  if (h.previous_position.x || h.previous_position.y || h.previous_element)
    Warning(e.name, "the host-owned previous_position or previous_element is not zero");
  // Failure lists are checked for every element kind, before the kind's own checks.
  CheckFailures(e.name, h.failures);
  if (h.kind == g::ELEMENT_STATIC_IMAGE) CheckStaticImage(e, root);
  if (h.kind == g::ELEMENT_NEEDLE) CheckNeedle(e);
  if (h.kind == g::ELEMENT_SPRITE) CheckSprite(e);
}

bool Checker::InsideFace(int64_t x, int64_t y, int64_t width, int64_t height) const {
  // Returns false whenever the face is unknown, so callers test face_ first to avoid a false
  // warning.
  return face_ && x >= 0 && y >= 0 && x + width <= face_->x && y + height <= face_->y;
}

void Checker::CheckStaticImage(const Element& e, bool root) {
  const g::ElementHeader& h = e.header;
  if (h.offset.x || h.offset.y)
    Warning(e.name, "offset " + PointText(h.offset.x, h.offset.y) + " is not (0,0), which a static image has");
  // The root is the face itself, so only other static images are placed against it, using their
  // bitmap's size.
  if (!root && e.bitmap && face_ && !InsideFace(h.position.x, h.position.y, e.bitmap->width, e.bitmap->height))
    Warning(e.name, "at " + PointText(h.position.x, h.position.y) + " with its " + std::to_string(e.bitmap->width) +
                        " x " + std::to_string(e.bitmap->height) + " bitmap reaches beyond the face");
}

void Checker::CheckVariable(const std::string& subject, const std::string& field, const g::ModuleVariable& v) {
  if (v.id <= 0) Warning(subject, field + " names host variable " + std::to_string(v.id));
  // Only type 0 is accepted. The pointer and both values are host-owned, so they must start at
  // zero.
  if (v.type != 0) Warning(subject, field + " has type " + std::to_string(v.type) + ", not 0");
  if (v.pointer != 0 || v.value != 0 || v.previous_value != 0)
    Warning(subject, field + "'s host-owned fields are not zero");
}

void Checker::CheckNeedle(const Element& e) {
  const g::NeedleElement& n = e.needle;
  const g::ElementHeader& h = e.header;
  if (n.value_callback == 0)
    Error(e.name, "value_callback is null: every needle has a value routine");
  else
    CheckRoutineField(e.name, "value_callback", n.value_callback);
  CheckVariable(e.name, "source", n.source);
  if (n.reserved[0] || n.reserved[1] || n.reserved[2]) Warning(e.name, "the reserved words are not zero");
  if (n.max_step_degrees < 0)
    Warning(e.name, "max_step_degrees is " + std::to_string(n.max_step_degrees) + ", below 0");
  if (e.bitmap) {
    const int w = e.bitmap->width, ht = e.bitmap->height;
    // The pivot offset must lie inside the bitmap, and the tip must be the right edge on the pivot
    // row: a 40 x 6 bitmap with offset (3,2) needs tip (40,2).
    if (h.offset.x < 0 || h.offset.y < 0 || h.offset.x >= w || h.offset.y >= ht)
      Error(e.name, "pivot offset " + PointText(h.offset.x, h.offset.y) + " lies outside its " + std::to_string(w) +
                        " x " + std::to_string(ht) + " bitmap");
    if (n.tip.x != w || n.tip.y != h.offset.y)
      Error(e.name, "tip " + PointText(n.tip.x, n.tip.y) + " is not the bitmap's width and pivot row " +
                        PointText(w, h.offset.y));
  }
  // The pivot is the single pixel at position, so it is tested as a 1 x 1 box.
  if (face_ && !InsideFace(h.position.x, h.position.y, 1, 1))
    Warning(e.name, "pivot " + PointText(h.position.x, h.position.y) + " lies outside the face");
  // The table pointer and the count must be both zero or both set; a mismatch ends the check.
  if ((n.nonlinearity == 0) != (n.nonlinearity_count == 0)) {
    Error(e.name, n.nonlinearity == 0
                      ? "nonlinearity_count is " + std::to_string(n.nonlinearity_count) + " but its table is null"
                      : "has a table but nonlinearity_count 0");
    return;
  }
  if (n.nonlinearity_count == 0) return;
  // The count is bounded before it is multiplied into a byte size.
  if (n.nonlinearity_count > kMaxListLength) {
    Error(e.name, "nonlinearity_count " + std::to_string(n.nonlinearity_count) + " is more than a table holds (" +
                      std::to_string(kMaxListLength) + ")");
    return;
  }
  const uint32_t bytes = n.nonlinearity_count * static_cast<uint32_t>(sizeof(g::NonlinearityPoint));
  if (std::string why = WhyNotData(n.nonlinearity, bytes, false); !why.empty()) {
    Error(e.name, "the table of " + std::to_string(n.nonlinearity_count) + " points " + why);
    return;
  }
  std::vector<g::NonlinearityPoint> table;
  for (uint32_t i = 0; i < n.nonlinearity_count; ++i)
    table.push_back(Get<g::NonlinearityPoint>(n.nonlinearity + i * sizeof(g::NonlinearityPoint)));
  CheckTable(e, table);
}

void Checker::CheckTable(const Element& e, const std::vector<g::NonlinearityPoint>& table) {
  const g::PixelPoint pivot = e.header.position;
  // The degrees and reserved words of each point belong to the host and must start at zero.
  if (std::any_of(table.begin(), table.end(), [](const auto& p) { return p.degrees != 0 || p.reserved != 0; }))
    Warning(e.name, "a table point's host-owned degrees or reserved word is not zero");
  for (size_t i = 0; i < table.size(); ++i) {
    if (!std::isfinite(table[i].value)) {
      Error(e.name,
            "table point " + std::to_string(i) + " has value " + FormatNumber(table[i].value, 0) + ", not a number");
      return;
    }
  }
  // Only a one-point table can reach here, since a count of 0 returned earlier.
  if (table.size() < 2) {
    Error(e.name, "the table has one point; it takes two at least to place a value");
    return;
  }
  // The first pair sets the direction. Equal first values count as falling, so values 0, 0 are
  // reported as point 1 not strictly decreasing.
  const bool rising = table[1].value > table[0].value;
  for (size_t i = 1; i < table.size(); ++i) {
    const double before = table[i - 1].value, now = table[i].value;
    if (rising ? now > before : now < before) continue;
    Error(e.name, "table values are not strictly " + std::string(rising ? "increasing" : "decreasing") + ": point " +
                      std::to_string(i) + " (" + FormatNumber(now, 0) + ") follows point " + std::to_string(i - 1) +
                      " (" + FormatNumber(before, 0) + ")");
    // Only the first break in order is reported.
    break;
  }
  std::vector<double> angles;
  for (size_t i = 0; i < table.size(); ++i) {
    const g::PixelPoint p = table[i].point;
    if (p.x == pivot.x && p.y == pivot.y) {
      Error(e.name, "table point " + std::to_string(i) + " lies on the pivot, so it gives no direction");
      return;
    }
    // Each point's angle about the pivot, in degrees from -180 to 180.
    angles.push_back(std::atan2(static_cast<double>(p.y) - pivot.y, static_cast<double>(p.x) - pivot.x) * 180.0 / M_PI);
  }
  for (size_t i = 1; i < angles.size(); ++i) {
    // remainder brings each step into -180..180, and a step whose size is 180 leaves the direction
    // of travel unclear. Example: pivot (50,50) with points (80,50) at 0 and (20,50) at 180 gives
    // a step of 180, which is an error.
    if (std::fabs(std::remainder(angles[i] - angles[i - 1], 360.0)) < 180.0 - 1e-9) continue;
    Error(e.name, "table points " + std::to_string(i - 1) + " and " + std::to_string(i) +
                      " are 180 degrees apart about the pivot: the arc between them is ambiguous");
  }
}

void Checker::CheckSprite(const Element& e) {
  const g::SpriteElement& s = e.sprite;
  const g::ElementHeader& h = e.header;
  // The mask is the bitmap three ids after the texture. The sum is taken in 64 bits so a
  // resource_id near the top cannot wrap, and any result above 0xffff is rejected.
  const uint64_t mask_id = uint64_t{h.resource_id} + 3;
  const IndexedBitmap* mask = nullptr;
  if (mask_id > 0xffff)
    Error(e.name, "its mask bitmap " + std::to_string(mask_id) + " (resource_id + 3) cannot be a resource number");
  else
    mask = LoadBitmap(e.name, static_cast<uint32_t>(mask_id), "mask bitmap");
  if (mask) {
    if (face_ && !InsideFace(h.position.x, h.position.y, mask->width, mask->height))
      Error(e.name, "its window at " + PointText(h.position.x, h.position.y) + ", the size of mask " +
                        std::to_string(mask_id) + " (" + std::to_string(mask->width) + " x " +
                        std::to_string(mask->height) + "), reaches beyond the face (" + std::to_string(face_->x) +
                        " x " + std::to_string(face_->y) + ")");
    bool window = false;
    // The search stops at the first (1,1,1) pixel, which the warning below takes as where the
    // texture shows.
    for (int y = 0; y < mask->height && !window; ++y)
      for (int x = 0; x < mask->width && !window; ++x) window = mask->At(x, y) == Rgb{1, 1, 1};
    if (!window)
      Warning(e.name, "mask " + std::to_string(mask_id) + " has no (1,1,1) pixel, so the texture never shows");
  }
  for (const Axis32& a : SpriteAxes(e)) {
    const std::string label = a.label;
    // A variable id of 0 marks an unused axis, which should carry no routine or scale; the scale
    // must be finite either way.
    if (a.variable->id == 0) {
      if (a.callback != 0 || a.scale != 0)
        Warning(e.name, "the " + label + " axis has no variable but a routine or a scale");
    } else {
      CheckVariable(e.name, label + "_source", *a.variable);
      if (a.callback != 0) CheckRoutineField(e.name, label + "_callback", a.callback);
    }
    if (!std::isfinite(a.scale)) Error(e.name, label + "_scale is " + FormatNumber(a.scale, 0) + ", not a number");
  }
  // Both components are tested, but one error covers the pair.
  for (float scale : {s.texture_scale.x, s.texture_scale.y}) {
    if (std::isfinite(scale) && scale > 0) continue;
    Error(e.name, "texture_scale (" + FormatNumber(s.texture_scale.x, 0) + "," + FormatNumber(s.texture_scale.y, 0) +
                      ") is not two positive numbers");
    break;
  }
}

void Checker::CheckFailures(const std::string& subject, uint32_t list) {
  // A null list is skipped, and a list shared by several elements is checked only for the first of
  // them.
  if (list == 0 || !failure_lists_.insert(list).second) return;
  // Every problem the grammar reports is turned into this too-long error.
  FailureListGrammar grammar([&](const GrammarProblem&) {
    Error(subject, "the failure list has no zero end record within " + std::to_string(kMaxListLength) + " records");
  });
  for (uint32_t i = 0;; ++i) {
    const uint32_t at = list + i * static_cast<uint32_t>(sizeof(g::FailureRecord));
    if (std::string why = WhyNotData(at, sizeof(g::FailureRecord), false); !why.empty()) {
      Error(subject, i == 0 ? "failures " + why
                            : "the failure list runs out of its section after " + std::to_string(i) +
                                  " records without a zero end record");
      return;
    }
    const auto f = Get<g::FailureRecord>(at);
    const FailureListGrammar::Step step = grammar.Take(f.key);
    // A zero key ends the list, and the end record's other fields should be zero too.
    if (step == FailureListGrammar::kEnd && (f.action != 0 || f.reserved != 0))
      Warning(subject, "the failure list's end record has key 0 but is not all zero");
    // Any step other than a failure record, meaning the end or the too-long report, ends the walk.
    if (step != FailureListGrammar::kFailure) return;
    if (f.action < 0 || f.action > 2)
      Warning(subject, "failure key " + std::to_string(f.key) + " has action " + std::to_string(f.action) +
                           ", which the host does not know (0, 1 or 2)");
    if (f.reserved != 0) Warning(subject, "failure key " + std::to_string(f.key) + " has a reserved word not 0");
  }
}

}  // namespace gaugehost::checking
