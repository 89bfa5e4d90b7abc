// Operators for fg_run's end-to-end tests, built into a plug-in of their own
// so that fg_run is tested as a host of any plug-in, and so that every way
// an operator can fail is at hand.
//
//   Echo     describes each input as "<kind>:<content>", which shows how
//            fg_run mapped a JSON value; its numeric operations turn each
//            input into numbers. A first input "!throw", "!throw-int" or
//            "!status" fails the row in that way; "!bytes:<hex>" outputs
//            those bytes. A configuration containing "refuse" is refused
//            with std::invalid_argument, one containing "status" with
//            status 7.
//   Fragile  overrides nothing: Initialize throws NotOverriddenException.
//   Null     its creator returns no object.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fg/op_registry.h"
#include "fg/overloaded.h"

namespace {

template <class T>
std::string Text(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + 64, value).ptr);
  }
}

template <class T>
std::string Join(const std::vector<T>& values, const char* separator) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    text += (i > 0 ? separator : "") + Text(values[i]);
  }
  return text;
}

template <class Map>
std::string JoinSorted(const Map& map) {
  std::vector<std::string> items;
  for (const auto& [key, value] : map) items.push_back(key + "=" + Text(value));
  std::sort(items.begin(), items.end());
  return Join(items, ",");
}

std::string Describe(const FeatureValue& value) {
  using StrMap = absl::flat_hash_map<std::string, std::string>;
  using LongMap = absl::flat_hash_map<std::string, long>;
  using DoubleMap = absl::flat_hash_map<std::string, double>;
  return std::visit(
      fg::overloaded{
          [](const std::optional<std::string>& v) {
            return "str:" + (v ? *v : std::string("<absent>"));
          },
          [](const std::optional<long>& v) { return "long:" + Text(*v); },
          [](const std::optional<double>& v) { return "double:" + Text(*v); },
          [](const std::vector<std::string>& v) { return "strs:" + Join(v, "|"); },
          [](const std::vector<long>& v) { return "longs:" + Join(v, "|"); },
          [](const std::vector<double>& v) { return "doubles:" + Join(v, "|"); },
          [](const std::vector<std::vector<std::string>>& v) {
            std::vector<std::string> lists;
            for (const auto& list : v) lists.push_back(Join(list, ","));
            return "lists:" + Join(lists, "|");
          },
          [](const StrMap& v) { return "map_str:" + JoinSorted(v); },
          [](const LongMap& v) { return "map_long:" + JoinSorted(v); },
          [](const DoubleMap& v) { return "map_double:" + JoinSorted(v); },
          [&value](const auto&) { return "index:" + Text(value.index()); },
      },
      value);
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// Numbers of one input: integers and doubles as they are, texts through
// strtod (so "nan" and "inf" reach the output), lists element by element.
std::vector<double> Numbers(const FeatureValue& value) {
  return std::visit(
      fg::overloaded{
          [](const std::optional<std::string>& v) {
            return std::vector<double>{v ? std::strtod(v->c_str(), nullptr) : 0};
          },
          [](const std::optional<long>& v) {
            return std::vector<double>{static_cast<double>(*v)};
          },
          [](const std::optional<double>& v) { return std::vector<double>{*v}; },
          [](const std::vector<long>& v) {
            return std::vector<double>(v.begin(), v.end());
          },
          [](const std::vector<double>& v) { return v; },
          [](const auto&) -> std::vector<double> {
            throw std::invalid_argument("no numbers in this input");
          },
      },
      value);
}

class Echo : public fg::IFeatureOP {
 public:
  int Initialize(const std::string& config) override {
    if (config.find("refuse") != std::string::npos) {
      throw std::invalid_argument("configuration says refuse");
    }
    return config.find("status") != std::string::npos ? 7 : 0;
  }

  int ProcessWithStrOutputs(const std::vector<FeatureValue>& inputs,
                            std::vector<std::string>& outputs) override {
    outputs.clear();
    if (const int status = Check(inputs)) return status;
    const auto* first = std::get_if<std::optional<std::string>>(&inputs[0]);
    if (first && *first && (*first)->rfind("!bytes:", 0) == 0) {
      outputs.push_back(FromHex((*first)->substr(7)));
      return 0;
    }
    for (const auto& input : inputs) outputs.push_back(Describe(input));
    return 0;
  }
  int ProcessWithInt32Outputs(const std::vector<FeatureValue>& inputs,
                              std::vector<int>& outputs) override {
    return Convert(inputs, outputs);
  }
  int ProcessWithInt64Outputs(const std::vector<FeatureValue>& inputs,
                              std::vector<long>& outputs) override {
    return Convert(inputs, outputs);
  }
  int ProcessWithFloatOutputs(const std::vector<FeatureValue>& inputs,
                              std::vector<float>& outputs) override {
    return Convert(inputs, outputs);
  }
  int ProcessWithDoubleOutputs(const std::vector<FeatureValue>& inputs,
                               std::vector<double>& outputs) override {
    return Convert(inputs, outputs);
  }

 private:
  // Fails the row as its first input asks; returns a status to pass on.
  static int Check(const std::vector<FeatureValue>& inputs) {
    if (inputs.empty()) throw std::logic_error("no inputs");
    const auto* first = std::get_if<std::optional<std::string>>(&inputs[0]);
    if (first == nullptr || !*first) return 0;
    if (**first == "!throw") throw std::runtime_error("asked to throw");
    if (**first == "!throw-int") throw 42;
    if (**first == "!status") return 3;
    return 0;
  }

  template <class T>
  static int Convert(const std::vector<FeatureValue>& inputs,
                     std::vector<T>& outputs) {
    outputs.clear();
    if (const int status = Check(inputs)) return status;
    for (const auto& input : inputs) {
      for (double number : Numbers(input)) outputs.push_back(static_cast<T>(number));
    }
    return 0;
  }
};

class Fragile : public fg::IFeatureOP {};

fg::IFeatureOP* CreateEcho() { return new Echo; }
fg::IFeatureOP* CreateFragile() { return new Fragile; }
fg::IFeatureOP* CreateNull() { return nullptr; }

const bool registered = fg::PluginRegistry::registerPlugin("Echo", CreateEcho) &&
                        fg::PluginRegistry::registerPlugin("Fragile", CreateFragile) &&
                        fg::PluginRegistry::registerPlugin("Null", CreateNull);

}  // namespace
