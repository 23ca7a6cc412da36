#include <vobj/factory.hpp>

#include <atomic>
#include <foundation/zr_alloc.hpp>
#include <string_view>

#include "state.hpp"

namespace vobj::factory {

void VobjFactoryClassInfo::operator delete(void* p) noexcept {
  zrFree(p);
}

VobjMethod::~VobjMethod() = default;

int VobjMethod::getMemberAccess() const {
  if ((attributes_ & kAccessPublic) != 0) {
    return 1;
  }
  if ((attributes_ & kAccessProtected) != 0) {
    return 2;
  }
  return (attributes_ & kAccessPrivate) != 0 ? 5 : 0;
}

namespace impl {

MethodImpl::MethodImpl(std::string name, MethodAttributes attributes, std::string description,
                       Invoker invoker, void* target)
    : VobjMethod(std::move(name), attributes, std::move(description)),
      pair_{invoker, target},
      objectFirst_((attributes & kObjectFirst) != 0) {
  if (!objectFirst_) {
    addAttributes(kStatic);
  }
}

void MethodImpl::invoke(KLSClient const* client, int* outCount, std::uint64_t* outs, int inCount,
                        std::uint64_t* ins) {
  pair_.invoker(&pair_, client, outCount, outs, inCount, ins);
}

KLSMethodSignaturePtr Invoker::makeSignature(char const* argNames, char const* outSpec,
                                             std::vector<char const*> const& inSpecs) {
  auto signature = KLSMethodSignature::createMethodSignature();
  signature->setArgumentNames(argNames != nullptr ? argNames : "");
  if (outSpec != nullptr) {
    signature->addOutput(internal::makeInterned(outSpec));
  }
  for (char const* spec : inSpecs) {
    if (spec != nullptr) {
      signature->addInput(internal::makeInterned(spec));
    }
  }
  return signature;
}

void validateSelfPointer(void const* self, void const*) {
  if (self == nullptr) {
    throw HostError(HostError::Kind::NullSelf, "the object is bound to nothing");
  }
}

Getter::~Getter() = default;
Setter::~Setter() = default;

void Getter::releaseValue(vxArray_tag* value) {
  if (release_ != nullptr) {
    release_(value);
  }
  vxDestroyArray(value);
}

// Reads the property and lets go of the value at once: a numeric scalar's word is the value
// itself, every other word a host array the reader owns.
Enumeration<KLSInterface*> Getter::getInterfaces(KLSInterface* object) {
  std::uint64_t const word = get(object);
  std::string_view const spec = getTypeSpec();
  bool const numericScalar = spec == "double scalar" || spec == "uint64 scalar" ||
                             spec == "int32 scalar" || spec == "logical scalar";
  if (!numericScalar && word != 0) {
    releaseValue(reinterpret_cast<vxArray_tag*>(word));
  }
  return {};
}

PropertyImplBase::PropertyImplBase(std::string name, std::string description,
                                   std::uint32_t attributes, Getter* getter, Setter* setter)
    : name_(std::move(name)),
      description_(std::move(description)),
      attributes_(attributes),
      getter_(getter),
      setter_(setter) {}

PropertyImplBase::~PropertyImplBase() {
  delete setter_;
  delete getter_;
}

namespace {
int accessOf(std::uint32_t attributes, int first, int second, int third) {
  if ((attributes >> first & 1u) != 0) {
    return 1;
  }
  if ((attributes >> second & 1u) != 0) {
    return 2;
  }
  return (attributes >> third & 1u) != 0 ? 5 : 0;
}
}  // namespace

int PropertyImplBase::getGetAccess() const {
  return accessOf(attributes_, 21, 22, 20);
}

int PropertyImplBase::getSetAccess() const {
  return accessOf(attributes_, 24, 25, 23);
}

bool PropertyImplBase::flag(int position) const {
  static constexpr int positions[] = {12, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 28, 29, 30, 35};
  if (position == 25) {
    return (attributes_ >> 11 & 1u) == 0;
  }
  static constexpr int bits[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15};
  for (std::size_t i = 0; i < std::size(positions); ++i) {
    if (positions[i] == position) {
      return (attributes_ >> bits[i] & 1u) != 0;
    }
  }
  return false;
}

void PropertyImplBase::set(KLSInterface* object, std::uint64_t word) {
  if (setter_ == nullptr) {
    throw HostError(HostError::Kind::Refused, std::string("read-only property ") + name_);
  }
  setter_->set(object, word);
}

}  // namespace impl

namespace detail {
namespace {
std::atomic<bool> stringTypes{false};
}
void initStringDataTypes() {
  stringTypes.store(true);
}
bool stringDataTypesReady() {
  return stringTypes.load();
}
}  // namespace detail

// One text: a string object holding several or none is refused, as the host refuses any
// value that is not a string scalar, rather than read as its first or as "".
std::u16string extractString(KLSValue value) {
  if (isStringVector(value)) {
    auto const& texts = value->ext->texts;
    if (texts.size() != 1) {
      throw HostError(HostError::Kind::CannotConvert, "not a string scalar");
    }
    return texts.front();
  }
  char16_t* text = vxArrayToString_UTF16(value);
  if (text == nullptr) {
    throw HostError(HostError::Kind::CannotConvert, "not a string");
  }
  std::u16string out = standin::state().textCopiesKeepLength.load()
                           ? std::u16string(text, vxGetElementCount(value))
                           : std::u16string(text);
  vxFreeEx(text);
  return out;
}

bool isStringVector(KLSValue value) {
  return vxIsA(value, "string");
}

std::vector<std::u16string> extractFromStringVector(KLSValue value) {
  return isStringVector(value) ? value->ext->texts : std::vector<std::u16string>();
}

void errorMustBeCellArray() {
  throw HostError(HostError::Kind::MustBeCellArray, "the value must be a cell array");
}

void errorMustBeString(std::size_t index) {
  throw HostError(HostError::Kind::MustBeString,
                  "cell " + std::to_string(index) + " must be a string", index);
}

}  // namespace vobj::factory
