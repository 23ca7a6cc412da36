// Host arrays: every value passes between the host and its extensions as one of these.
// Numeric, logical and character arrays hold their data contiguously in storage order;
// cell, struct and object arrays hold their elements in the host's own records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <vobj/interned.hpp>

namespace vobj {
class KLSInterface;
class KLSInterfacePtr;
class KLSClient;
}  // namespace vobj

// Class identifiers. Object arrays store an id above 16, read through
// _get_class_id_non_trivial, so that a test of the struct id that ignores the bit of value 16
// cannot take them for structs.
enum vxClass : int {
  vxUNKNOWN_CLASS = 0,
  vxCELL_CLASS = 1,
  vxSTRUCT_CLASS = 2,
  vxLOGICAL_CLASS = 3,
  vxCHAR_CLASS = 4,
  vxDOUBLE_CLASS = 6,
  vxINT32_CLASS = 12,
  vxUINT64_CLASS = 15,
  vxOBJECT_CLASS = 64,
};

enum vxComplexity : int { vxREAL = 0, vxCOMPLEX = 1 };

namespace vx::standin {
struct Extension;
}

struct vxArray_tag {
  vxArray_tag();
  explicit vxArray_tag(std::vector<std::size_t> dimensions);
  ~vxArray_tag();
  vxArray_tag(vxArray_tag const&) = delete;
  vxArray_tag& operator=(vxArray_tag const&) = delete;

  // Ids up to 16 are read as they are, larger ones through _get_class_id_non_trivial.
  int classId = vxUNKNOWN_CLASS;
  int _get_class_id_non_trivial() const;
  // Dimensions flagged incomplete are completed by _complete_opaque_dimensions before use.
  bool dimensionsIncomplete = false;
  std::vector<std::size_t> dims{0, 0};
  void _complete_opaque_dimensions();
  // Numeric, logical and character data (char16_t for characters); null when empty.
  void* data = nullptr;

  // The host's own records; extensions never read them. The data's words are owned here,
  // so that a numeric array needs no other record.
  std::unique_ptr<std::uint64_t[]> storage;
  std::unique_ptr<vx::standin::Extension> ext;
};

// --- Inspection
// The product of the dimensions (completed first); 0 for an empty array or no array.
std::size_t vxGetElementCount(vxArray_tag const* a);
int vxClassID(vxArray_tag const* a);
int vxComplexity(vxArray_tag const* a);
bool vxIsEmpty(vxArray_tag const* a);
// The exact class of an object array, or the builtin class names "double", "int32",
// "uint64", "logical", "char", "cell", "struct" of the others.
bool vxIsClass(vxArray_tag const* a, char const* className);
// Kinds: "string" holds for host string objects.
bool vxIsA(vxArray_tag const* a, char const* kind);
void* vxGetData(vxArray_tag const* a);
// Whether the array holds objects of the class-object system.
bool qbIsVOBJ(vxArray_tag const* a);
// Whether the host runs its USM mode (a probe sets it).
bool qbGetVobjUsingUSM();

// --- Object arrays
// Element i as an owning interface pointer; null beyond the elements.
vobj::KLSInterfacePtr qbGetArrayElement(vxArray_tag const* a, std::size_t i);
// The 1-by-N int32 array under builtin-based objects; null for other arrays.
vxArray_tag const* qbGetUnderlyingArray(vxArray_tag const* a);
std::size_t qbGetNumberOfElementsInUnderlyingArray(vxArray_tag const* a);
// Objects of the class holding the values of `values` (copied: the caller keeps its array).
vxArray_tag* qbCreateBuiltinBasedArrayFromUnderlyingArray(vobj::InternedName cls,
                                                          vxArray_tag const* values);
// One new object of the class from its constructor with the given arguments.
vxArray_tag* qbConstructObjectWithClient(vobj::InternedName cls, int count, vxArray_tag** args,
                                         vobj::KLSClient const* client);
vxArray_tag* qbCreateVOBJEmpty(vobj::InternedName cls);
vxArray_tag* qbCreateVOBJMatrix(std::size_t m, std::size_t n, vobj::InternedName cls);
void qbSetArrayElement(vxArray_tag* a, std::size_t i, vobj::KLSInterface* object);
// A filled array takes the most specific class all its elements share (their own class, or
// the nearest superclass they have in common); one whose elements share none keeps its class.
void qbSetClassOfHeterogeneousArray(vxArray_tag* a);

// --- Numeric arrays, zero-filled
vxArray_tag* vxCreateNumericMatrix(std::size_t m, std::size_t n, int classId, int complexity);
// One dimension gives an n-by-1 array.
vxArray_tag* vxCreateNumericArray(std::size_t ndim, std::size_t const* dims, int classId,
                                  int complexity);
vxArray_tag* vxCreateNumericScalar(int classId, int complexity);

// --- Strings: 1-by-n character arrays
vxArray_tag* vxCreateString(char const* text);
vxArray_tag* vxCreateString_UTF16(char16_t const* text);
// The text of a character array, NUL-terminated, released with vxFreeEx; null for any other
// array.
char16_t* vxArrayToString_UTF16(vxArray_tag const* a);
void vxFreeEx(void* p);

// --- Cells and structs
// An m-by-n cell array of null cells; a cell set takes ownership of its array.
vxArray_tag* vxCreateCellMatrix(std::size_t m, std::size_t n);
vxArray_tag* vxGetCell(vxArray_tag const* a, std::size_t i);
void vxSetCell(vxArray_tag* a, std::size_t i, vxArray_tag* value);
// An m-by-n struct array with the fields in order; each field value starts null.
vxArray_tag* vxCreateStructMatrix(std::size_t m, std::size_t n,
                                  std::vector<std::string> const& fields);
std::size_t vxGetNumberOfFields(vxArray_tag const* a);
char const* vxGetFieldNameByNumber(vxArray_tag const* a, std::size_t field);
vxArray_tag* vxGetFieldByNumber(vxArray_tag const* a, std::size_t element, std::size_t field);
void vxSetFieldByNumber(vxArray_tag* a, std::size_t element, std::size_t field, vxArray_tag* value);

// --- Release; null is accepted.
void vxDestroyArray(vxArray_tag* a);
