// SPDX-License-Identifier: Apache-2.0
#include "tools_python/pulse_result.hpp"

#include <string>
#include <string_view>

#include "python/numpy_array.hpp"

namespace orvane::py {

// Copies a Python signal argument into owned float samples, and turns one PulseRate into the tuple
// that Python builds its result from. A NumPy array is checked only when NumPy's array type is
// already loaded. One whose dimension count is not one is refused with a TypeError naming it.
// Everything else goes to the vector<float> conversion.
bool Conv<Samples>::from(PyObject* o, Samples& out) {
  PyObject* ndarray = ndarray_type_if_loaded();
  if (ndarray && PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(ndarray))) {
    const ArrayLayout layout = array_layout(o);
    if (layout.ndim != 1) {
      const std::string given = describe_array(o, layout);
      if (given.empty()) return false;
      PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'Sequence[float]'",
                   given.c_str());
      return false;
    }
  }
  return Conv<std::vector<float>>::from(o, out.values);
}

PyObject* pulse_rate_tuple(const PulseRate& r) {
  const std::string_view rule = pulse_rule_name(r.rule);
  // A zero denominator never comes out of the analysis; reported as 1 rather
  // than as a division by zero should a later rule forget it.
  const double relation =
      r.relation.denominator == 0
          ? 1.0
          : static_cast<double>(r.relation.numerator) / static_cast<double>(r.relation.denominator);
  // The format is five doubles, the rule name as pointer and length (s#, so the string_view needs
  // no terminator), two doubles, then beats as unsigned long (k), in the field order of
  // orvane_tools.PulseRate.
  return Py_BuildValue("(ddddds#ddk)", static_cast<double>(r.rate), static_cast<double>(r.quality),
                       static_cast<double>(r.spectral_rate),
                       static_cast<double>(r.spectral_confidence), relation, rule.data(),
                       static_cast<Py_ssize_t>(rule.size()), static_cast<double>(r.regularity),
                       static_cast<double>(r.coverage), static_cast<unsigned long>(r.beats));
}

}  // namespace orvane::py
