// SPDX-License-Identifier: Apache-2.0
#include "python/class_builder.hpp"

#include <cstring>

namespace orvane::py {

// When a signature is given, the doc starts with the bare class name, the signature and a "--"
// separator line; with no signature, only the description is used.
std::string class_doc(const char* qualified_name, const char* signature,
                      std::string_view description) {
  std::string doc;
  if (signature) {
    // Only the part after the last dot comes before the signature, so "orvane_core.Rect" gives
    // "Rect"; a name without a dot is used whole.
    const char* dot = std::strrchr(qualified_name, '.');
    doc += dot ? dot + 1 : qualified_name;
    doc += signature;
    doc += "\n--\n\n";
  }
  doc += description;
  return doc;
}

PyObject* build_class(const char* qualified_name, int basic_size, const std::string& doc,
                      std::vector<PyType_Slot> slots) {
  slots.push_back({Py_tp_doc, const_cast<char*>(doc.c_str())});  // copied by the interpreter
  // The zero entry ends the slot table, so it must come after every other slot, including the doc.
  slots.push_back({0, nullptr});
  PyType_Spec spec = {
      .name = qualified_name,
      .basicsize = basic_size,
      .itemsize = 0,
      .flags = Py_TPFLAGS_DEFAULT,  // final: no Py_TPFLAGS_BASETYPE
      .slots = slots.data(),
  };
  return PyType_FromSpecWithBases(&spec, nullptr);
}

PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*) {
  // Returning nullptr with TypeError set makes any attempt to call the class fail.
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

}  // namespace orvane::py
