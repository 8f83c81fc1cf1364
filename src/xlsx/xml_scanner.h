#pragma once
// A pull scanner for the XML of workbook parts. It reads its source in chunks
// and keeps only the current token in memory, so a sheet of any size is scanned
// in constant space. Documents are checked for well-formedness as far as the
// reader needs (matching tags, one root, known entities); a DOCTYPE is refused,
// so no entity expansion can be smuggled in.
//
// Names are local names: a namespace prefix ("x:row") is dropped, as the parts
// we read use one vocabulary per element name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/memory_budget.h"
#include "xlsx/zip_archive.h"

namespace cp::xlsx {

class XmlScanner {
 public:
  enum class Event { Start, End, Text, Eof, Error };

  // With a budget, the buffer, the open elements and the decoding scratch
  // are counted in it, and a document that would overdraw it fails (nesting
  // is the one thing whose memory the document alone decides). `sizeHint`,
  // the document's size where it is known, keeps the buffer of a small part
  // small: every page of it is fresh memory, and costs a page fault.
  explicit XmlScanner(ByteSource& source, MemoryBudget* budget = nullptr, std::uint64_t sizeHint = 0);

  // Views returned by the accessors stay valid until the next call to next().
  Event next();
  std::string_view name() const { return name_; }
  // Text of a Text event, entities decoded. Whitespace-only runs are reported too.
  std::string_view text() const { return text_; }
  // The value of an attribute of the current Start element (entities decoded),
  // or found=false. The view is valid until the next attr() or next() call.
  std::string_view attr(std::string_view localName, bool* found = nullptr);
  // The values of the attributes of the current Start element whose local
  // names are the single letters of `letters` (a cell asks for r, s and t),
  // in one pass, each with found[i]. Returns false when one of them holds an
  // entity reference: attr() then decodes each.
  bool letterAttrs(std::string_view letters, std::string_view* values, bool* found) const;
  const std::string& error() const { return error_; }
  int depth() const { return static_cast<int>(openStarts_.size()); }

  // Skips the rest of the element just started (its End is consumed).
  bool skipElement();

  // Right after a Start event: when the element holds only plain character
  // data (no markup, no references, no carriage return) and its end tag is
  // already in the buffer, returns that text and consumes it with the end
  // tag, exactly as the Text and End events would; name() is then the
  // element's. Otherwise returns false and consumes nothing, and the caller
  // goes on with next(). Cell values (<v>) nearly always take this path.
  bool leafText(std::string_view& text);

  // Inside an element (after its Start or the End of a child): when a child
  // without attributes, holding only plain character data, comes next and
  // lies in the buffer whole ("<v>42</v>"), returns its local name and text
  // and consumes it, exactly as its Start, Text and End events would.
  // Otherwise returns false and consumes nothing.
  bool leafChild(std::string_view& name, std::string_view& text);

  static constexpr size_t kMaxToken = 32u << 20;

 private:
  bool ensure(size_t n);  // at least n bytes after pos_, unless the source ended
  bool fill();
  size_t findByte(char c, size_t from);
  Event failWith(std::string message);
  Event scanTag();
  Event scanStartTag();
  void popName();
  bool topNameIs(std::string_view n) const;
  Event scanText();
  bool decode(std::string_view raw, std::string& out);
  bool growOpen(size_t nameSize);

  ByteSource& source_;
  BudgetShare bufShare_;
  BudgetShare openShare_;
  BudgetShare scratchShare_;
  std::string buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool sourceDone_ = false;

  std::string_view name_;
  std::string_view text_;
  std::string textScratch_;
  std::string attrScratch_;
  struct Attr {
    std::string_view local;  // without its prefix
    std::string_view raw;
    bool namespaceDecl;
    bool hasEntity;  // raw holds a '&'
  };
  std::vector<Attr> attrs_;
  // Names of the open elements, one after the other in openNames_[0, namesEnd_);
  // openStarts_ marks where each begins, its length and that of its prefix ("x:").
  struct OpenName {
    std::uint32_t start;
    std::uint32_t size;
    std::uint32_t prefix;
  };
  std::string_view topName() const { return {openNames_.data() + openStarts_.back().start, openStarts_.back().size}; }
  std::string openNames_;
  size_t namesEnd_ = 0;
  std::vector<OpenName> openStarts_;
  bool pendingEnd_ = false;  // after a self-closing tag
  bool sawRoot_ = false;
  bool rootClosed_ = false;
  std::string error_;
};

}  // namespace cp::xlsx
