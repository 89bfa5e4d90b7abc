// The name fg_run's messages give a JSON value's type: "null", "boolean",
// "string", "integer" (a number written without fraction or exponent),
// "number", "array", "object". Messages about a configuration key, where
// any number is as wrong as another, say "number" for integers too.
#ifndef TOOLS_FG_RUN_JSON_TYPE_NAME_H_
#define TOOLS_FG_RUN_JSON_TYPE_NAME_H_

#include "nlohmann/json.hpp"

namespace fg_run {

inline const char* JsonTypeName(const nlohmann::json& value,
                                bool integers_apart = true) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return "boolean";
    case Type::string: return "string";
    case Type::number_integer:
    case Type::number_unsigned: return integers_apart ? "integer" : "number";
    case Type::number_float: return "number";
    case Type::array: return "array";
    case Type::object: return "object";
    default: return "binary";
  }
}

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_JSON_TYPE_NAME_H_
