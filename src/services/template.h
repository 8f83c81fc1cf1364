#pragma once
// The certificate template records, in the same JSON form in the store file and
// on the bridge. Member order is the key order of both.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace cp {

struct TemplateField {
  std::string id;
  std::string name;
  std::string content;
  double x = 0;         // mm from the sheet's left edge
  double y = 0;         // mm from the sheet's top edge
  double fontSize = 0;  // points
  bool bold = false;
  std::string color;
  std::string align;
  double width = 0;  // mm; 0 = as wide as the text
  std::string fontFamily;
  // Added after the first version, and written only when set: one line,
  // its size reduced to fit the width (see the page's textWidth.ts).
  bool shrinkToFit = false;
  // Members a newer program gave the field (another kind of field and its
  // settings, a format): kept as they came and written back after these.
  json::Extras extras;
};

constexpr auto jsonFields(json::Tag<TemplateField>) {
  using F = TemplateField;
  return std::tuple{json::field("id", &F::id),
                    json::field("name", &F::name),
                    json::field("content", &F::content),
                    json::field("x", &F::x),
                    json::field("y", &F::y),
                    json::field("fontSize", &F::fontSize),
                    json::field("bold", &F::bold),
                    json::field("color", &F::color),
                    json::field("align", &F::align),
                    json::field("width", &F::width),
                    json::field("fontFamily", &F::fontFamily),
                    json::optionalField("shrinkToFit", &F::shrinkToFit)};
}
constexpr auto jsonExtras(json::Tag<TemplateField>) { return &TemplateField::extras; }

struct Template {
  std::string id;
  std::string name;
  double paperWidth = 0;   // mm
  double paperHeight = 0;  // mm
  std::string background;  // "" or "#rrggbb"
  // Added after the first version, and written only when set: the file name,
  // in the data folder's backgrounds/, of a picture of the pre-printed sheet.
  std::string backgroundImage;
  // Absent (null in JSON) is kept apart from empty ([]), so a record that came
  // without a field list is written back the way it came.
  std::optional<std::vector<TemplateField>> fields;
  std::int64_t updatedAt = 0;  // Unix seconds
  // Members a newer program gave the template, kept as they came.
  json::Extras extras;
};

constexpr auto jsonFields(json::Tag<Template>) {
  using T = Template;
  return std::tuple{json::field("id", &T::id),
                    json::field("name", &T::name),
                    json::field("paperWidth", &T::paperWidth),
                    json::field("paperHeight", &T::paperHeight),
                    json::field("background", &T::background),
                    json::optionalField("backgroundImage", &T::backgroundImage),
                    json::field("fields", &T::fields),
                    json::field("updatedAt", &T::updatedAt)};
}
constexpr auto jsonExtras(json::Tag<Template>) { return &Template::extras; }

}  // namespace cp
