// fg::overloaded merges several callables into one overload set, so that a
// single std::visit call can hand each variant alternative to its own lambda:
//
//   std::visit(fg::overloaded{[](const std::string&) {...},
//                             [](auto) {...}}, value);
//
// Overload resolution picks among the call operators of all bases exactly as
// it would among free functions; it converts nothing by itself.
#ifndef FG_OVERLOADED_H_
#define FG_OVERLOADED_H_

namespace fg {

template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

}  // namespace fg

#endif  // FG_OVERLOADED_H_
