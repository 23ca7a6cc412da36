// The class-object factory of the host: the bases of class and method descriptions, method
// signatures, property objects with their getters and setters, and the text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>
#include <vobj/classes.hpp>
#include <vobj/objects.hpp>

namespace vobj {

// A host value as the factory's helpers take it.
using KLSValue = vxArray_tag const*;

namespace factory {

// Class descriptions of the factory: a short and a full name. They are allocated zero-filled
// by the caller and released with zrFree by their deleting destructor.
class VobjFactoryClassInfo : public KLSClassInfo {
 public:
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void* p) noexcept;

  VobjFactoryClassInfo(std::string shortName, std::string fullName)
      : shortName(std::move(shortName)), fullName(std::move(fullName)) {}

  std::string shortName;
  std::string fullName;
};

template <class X, bool B>
class HandleClassInfo : public VobjFactoryClassInfo {
 public:
  using VobjFactoryClassInfo::VobjFactoryClassInfo;
};

template <class E, class U>
class NonHandleClassInfo : public VobjFactoryClassInfo {
 public:
  using VobjFactoryClassInfo::VobjFactoryClassInfo;
  std::string underlyingTypeName;
};

// Attribute bits of methods.
using MethodAttributes = std::uint32_t;
inline constexpr MethodAttributes kNotLocked = 1;
inline constexpr MethodAttributes kHidden = 2;
inline constexpr MethodAttributes kSealed = 4;
inline constexpr MethodAttributes kStatic = 8;
inline constexpr MethodAttributes kAbstract = 16;
inline constexpr MethodAttributes kDestructible = 32;
inline constexpr MethodAttributes kAccessPrivate = 64;
inline constexpr MethodAttributes kAccessPublic = 128;
inline constexpr MethodAttributes kAccessProtected = 256;
inline constexpr MethodAttributes kOverridesAll = 512;
inline constexpr MethodAttributes kObjectFirst = 0x1000;

// A method of the factory: name, description, signature and attribute bits, from which its
// answers follow.
class VobjMethod : public KLSMethodInfo {
 public:
  VobjMethod(std::string name, MethodAttributes attributes, std::string description)
      : name_(std::move(name)), description_(std::move(description)), attributes_(attributes) {}
  ~VobjMethod() override;

  void setSignature(KLSMethodSignaturePtr signature) { signature_ = std::move(signature); }
  MethodAttributes attributes() const { return attributes_; }

  char const* getName() const override { return name_.c_str(); }
  char const* getDescription() const override { return description_.c_str(); }
  bool isLookupScope() const override { return true; }
  char const* getDetailedDescription() const override { return nullptr; }
  int getMemberAccess() const override;
  KLSMethodSignature const* getMethodSignature() const override { return signature_.get(); }
  bool isFirstArgDispatch() const override { return true; }
  bool isStatic() const override { return (attributes_ & kStatic) != 0; }
  bool isAbstract() const override { return (attributes_ & kAbstract) != 0; }
  bool isSealed() const override { return (attributes_ & kSealed) != 0; }
  bool isVisible() const override { return (attributes_ & kHidden) == 0; }
  bool isDestructible() const override { return (attributes_ & kDestructible) != 0; }
  bool isLocked() const override { return (attributes_ & kNotLocked) == 0; }
  bool isExplicit() const override { return false; }
  bool doesMethodOverrideAllSignatures() const override {
    return (attributes_ & kOverridesAll) != 0;
  }

 protected:
  void addAttributes(MethodAttributes bits) { attributes_ |= bits; }

 private:
  std::string name_;
  std::string description_;
  KLSMethodSignaturePtr signature_;
  MethodAttributes attributes_;
};

namespace impl {

// A method backed by two functions: the invoker receives the address of the invoker/target
// pair, then the invoke's arguments unchanged.
class MethodImpl : public VobjMethod {
 public:
  using Invoker = void (*)(void const* pair, KLSClient const* client, int* outCount,
                           std::uint64_t* outs, int inCount, std::uint64_t* ins);
  struct Pair {
    Invoker invoker;
    void* target;
  };

  MethodImpl(std::string name, MethodAttributes attributes, std::string description,
             Invoker invoker, void* target);
  void invoke(KLSClient const* client, int* outCount, std::uint64_t* outs, int inCount,
              std::uint64_t* ins) override;
  bool objectFirst() const { return objectFirst_; }
  Pair const& pair() const { return pair_; }

 private:
  Pair pair_;
  bool objectFirst_;
};

struct Invoker {
  // A signature over the argument names, one output spec and the input specs in order; a null
  // spec is skipped.
  template <class... Specs>
  static KLSMethodSignaturePtr createSignature(char const* argNames, char const* outSpec,
                                               Specs... inSpecs) {
    std::vector<char const*> inputs{inSpecs...};
    return makeSignature(argNames, outSpec, inputs);
  }
  static KLSMethodSignaturePtr makeSignature(char const* argNames, char const* outSpec,
                                             std::vector<char const*> const& inSpecs);
};

// A null self raises a host error.
void validateSelfPointer(void const* self, void const* invoker);

// How a property is read: the host value, one word, for the host to own.
class Getter {
 public:
  virtual ~Getter();
  virtual std::uint64_t get(KLSInterface* object) = 0;
  virtual char const* getTypeSpec() const = 0;
  // Calls the release callback when set, then destroys the host array.
  virtual void releaseValue(vxArray_tag* value);
  virtual Enumeration<KLSInterface*> getInterfaces(KLSInterface* object);
  virtual int getOptions() const { return 0; }

 protected:
  using ReleaseCallback = void (*)(vxArray_tag*);
  ReleaseCallback release_ = nullptr;
};

class Setter {
 public:
  virtual ~Setter();
  virtual void set(KLSInterface* object, std::uint64_t word) = 0;
  virtual char const* getTypeSpec() const = 0;
};

// A property object: name, description, attribute bits, an owned getter and an owned setter
// (none: read-only).
class PropertyImplBase : public KLSPropInfo {
 public:
  PropertyImplBase(std::string name, std::string description, std::uint32_t attributes,
                   Getter* getter, Setter* setter);
  ~PropertyImplBase() override;

  char const* getName() const override { return name_.c_str(); }
  char const* getDescription() const override { return description_.c_str(); }
  char const* getDetailedDescription() const override { return description_.c_str(); }
  int query6() const override { return 0; }
  void* query7() const override { return nullptr; }
  int getGetAccess() const override;
  int getSetAccess() const override;
  // Positions 12, 14-19, 21-24, 28-30 and 35 read attribute bits 0, 1-6, 7-10, 12-14 and 15;
  // position 25 is true while bit 11 is clear.
  bool flag(int position) const override;
  std::uint64_t get(KLSInterface* object) override { return getter_->get(object); }
  void set(KLSInterface* object, std::uint64_t word) override;
  bool isReadOnly() const override { return setter_ == nullptr; }
  char const* getTypeSpec() const override { return getter_->getTypeSpec(); }
  void releaseValue(vxArray_tag* value) override { getter_->releaseValue(value); }
  // The host objects the property's value refers to, as the getter answers them.
  Enumeration<KLSInterface*> getInterfaces(KLSInterface* object) {
    return getter_->getInterfaces(object);
  }
  std::uint32_t attributes() const { return attributes_; }

 private:
  std::string name_;
  std::string description_;
  std::uint32_t attributes_;
  Getter* getter_;
  Setter* setter_;
};

class PropertyImpl : public PropertyImplBase {
 public:
  using PropertyImplBase::PropertyImplBase;
};

}  // namespace impl

namespace detail {
// Makes "VobjFactoryString scalar" and "VobjFactoryString vector" usable; idempotent.
void initStringDataTypes();
bool stringDataTypesReady();
}  // namespace detail

// --- Text helpers
std::u16string extractString(KLSValue value);
// Host string objects: arrays of the kind "string".
bool isStringVector(KLSValue value);
std::vector<std::u16string> extractFromStringVector(KLSValue value);
[[noreturn]] void errorMustBeCellArray();
[[noreturn]] void errorMustBeString(std::size_t index);

struct UnicodeStringPolicy {};
struct StringCollectionPolicy {};

template <class Policy>
struct Marshaler;

template <>
struct Marshaler<UnicodeStringPolicy> {
  template <class T>
  static T FromV(KLSValue value) {
    return extractString(value);
  }
};

template <>
struct Marshaler<StringCollectionPolicy> {
  // A null value gives no texts; a string vector its texts; otherwise a cell array of
  // character arrays, a cell whose text is null skipped.
  template <class T>
  static T FromV(KLSValue value) {
    T texts;
    if (value == nullptr) {
      return texts;
    }
    if (isStringVector(value)) {
      for (std::u16string& text : extractFromStringVector(value)) {
        texts.push_back(std::move(text));
      }
      return texts;
    }
    if (vxClassID(value) != vxCELL_CLASS) {
      errorMustBeCellArray();
    }
    std::size_t const n = vxGetElementCount(value);
    texts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      vxArray_tag const* cell = vxGetCell(value, i);
      if (cell == nullptr || vxClassID(cell) != vxCHAR_CLASS) {
        errorMustBeString(i);
      }
      char16_t* text = vxArrayToString_UTF16(cell);
      if (text != nullptr) {
        try {
          texts.emplace_back(text);
        } catch (...) {
          vxFreeEx(text);
          throw;
        }
        vxFreeEx(text);
      }
    }
    return texts;
  }
};

}  // namespace factory
}  // namespace vobj
