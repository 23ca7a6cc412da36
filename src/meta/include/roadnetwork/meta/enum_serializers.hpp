// Text forms of enumeration values: the property serializers that the metamodel build
// registers for each enumeration, by literal name (key ""), by integer value ("ID") and by
// public identifier ("PublicID").
#pragma once

#include <boost/lexical_cast.hpp>
#include <bx/i18n.hpp>
#include <cstdint>
#include <roadnetwork/runtime/enum_info.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <set>
#include <string>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/meta/serializer.hpp>
#include <utility>
#include <vector>

namespace tq::kelv::meta {

// Builds the values of enumeration E in terms of the text operations of its kind. A single
// value holds its 32-bit value sign-extended in an unsigned 64-bit payload; a value without
// payload reads as 0.
template <roadnetwork::runtime::ModelEnum E>
class DefaultPropertySerializer : public PropertySerializer {
 public:
  // Holds the enumeration's type, counted, for its whole life.
  explicit DefaultPropertySerializer(Type const& type) : type_(type) {}
  ~DefaultPropertySerializer() override = default;

  std::u16string serializeValue(Value const& value) const override {
    return valueToText(value.getValue<E>());
  }
  // The text is converted first, so a text that names no value fails before the type is
  // looked at.
  Value parseValue(std::u16string const& text, Type const& type) const override {
    Value value = single(type, textToValue(text));
    value.checkCompatible<E>();
    return value;
  }
  Value parseOptionalValue(std::u16string const& text, Type const& type) const override {
    Value value = single(type, textToValue(text));
    value.checkCompatible<optional<E>>();
    return value;
  }
  Value createEmptyOptionalValue(Type const& type) const override {
    Value value;
    value.meta.type = type;
    value.meta.flags = VALUE_NONE;
    return value;
  }
  Value createDefaultValue(Type const& type) const override {
    Value value = single(type, E{});
    value.checkCompatible<E>();
    return value;
  }
  // In input order, duplicates kept.
  Value combineAsUnmanagedSequenceValue(Type const& type,
                                        std::vector<Value> const& values) const override {
    std::vector<E> list;
    list.reserve(values.size());
    for (Value const& value : values) {
      list.push_back(value.getValue<E>());
    }
    return combined(type, VALUE_SEQUENCE, std::move(list));
  }
  // Ascending by value, each value once.
  Value combineAsUnmanagedSetValue(Type const& type,
                                   std::vector<Value> const& values) const override {
    std::set<E> set;
    for (Value const& value : values) {
      set.insert(value.getValue<E>());
    }
    return combined(type, VALUE_SET, std::move(set));
  }

  // The kind's text form of one value, and back; a text that names no value throws
  // boost::bad_lexical_cast.
  virtual std::u16string valueToText(E value) const = 0;
  virtual E textToValue(std::u16string const& text) const = 0;

 protected:
  // The held type viewed as the enumeration, counted for the caller's use.
  Enum enumeration() const { return Enum::of(type_); }

  static std::int32_t raw(E value) { return static_cast<std::int32_t>(value); }

 private:
  static Value single(Type const& type, E value) {
    return roadnetwork::runtime::detail::boxSingle<unsigned long>(
        type, roadnetwork::runtime::detail::enumPayload(value));
  }

  template <class C>
  static Value combined(Type const& type, ValueFlags flags, C&& elements) {
    using Container = std::remove_cvref_t<C>;
    Value value;
    value.meta.type = type;
    value.meta.flags = flags;
    value.data = new Container(std::forward<C>(elements));
    value.deleter = &Value::genericDeleter<Container>;
    value.cloner = &Value::genericCloner<Container>;
    value.comparator = &Value::genericComparator<Container>;
    value.hasher = &Value::genericHasher<Container>;
    value.meta.setUnmanaged();
    value.extractor = &Value::typeMapperBasedExtractor<Container>;
    value.checkCompatible<Container>();
    return value;
  }

  Type type_;
};

// By the name of the literal: the empty text for a value no literal has; the exact name, case
// and blanks included, for parsing.
template <roadnetwork::runtime::ModelEnum E>
class EnumPropertySerializerAsName : public DefaultPropertySerializer<E> {
 public:
  explicit EnumPropertySerializerAsName(Enum const& enumeration)
      : DefaultPropertySerializer<E>(enumeration) {}

  std::u16string valueToText(E value) const override {
    Enum const enumeration = this->enumeration();
    for (auto const& [name, literal] : enumeration->getLiterals()) {
      if (literal->getValue() == this->raw(value)) {
        return name;
      }
    }
    return {};
  }
  E textToValue(std::u16string const& text) const override {
    Enum const enumeration = this->enumeration();
    auto const& literals = enumeration->getLiterals();
    auto const found = literals.find(text);
    if (found == literals.end()) {
      throw boost::bad_lexical_cast();
    }
    return static_cast<E>(found->second->getValue());
  }
};

// By the decimal integer value, as Boost's lexical cast writes and reads a 32-bit int under
// the global locale; every value has a text, and only a literal's value parses.
template <roadnetwork::runtime::ModelEnum E>
class EnumPropertySerializerAsValue : public DefaultPropertySerializer<E> {
 public:
  explicit EnumPropertySerializerAsValue(Enum const& enumeration)
      : DefaultPropertySerializer<E>(enumeration) {}

  std::u16string valueToText(E value) const override {
    std::string const narrow = boost::lexical_cast<std::string>(this->raw(value));
    // Each narrow character, taken as a signed 8-bit number, becomes one code unit.
    std::u16string text;
    text.reserve(narrow.size());
    for (char const c : narrow) {
      text.push_back(static_cast<char16_t>(static_cast<signed char>(c)));
    }
    return text;
  }
  // Text that is no int throws Boost's parse failure (narrow string to int); a number no
  // literal has throws a default-constructed bad_lexical_cast.
  E textToValue(std::u16string const& text) const override {
    int const number = boost::lexical_cast<int>(bx::i18n::to_utf8(text));
    Enum const enumeration = this->enumeration();
    for (auto const& [name, literal] : enumeration->getLiterals()) {
      if (literal->getValue() == number) {
        return static_cast<E>(number);
      }
    }
    throw boost::bad_lexical_cast();
  }
};

// By the literal's public identifier, or its name when it has none; parsed through the
// enumeration's look-up by public identifier.
template <roadnetwork::runtime::ModelEnum E>
class EnumPropertySerializerAsPublicId : public DefaultPropertySerializer<E> {
 public:
  explicit EnumPropertySerializerAsPublicId(Enum const& enumeration)
      : DefaultPropertySerializer<E>(enumeration) {}

  std::u16string valueToText(E value) const override {
    Enum const enumeration = this->enumeration();
    for (auto const& [name, literal] : enumeration->getLiterals()) {
      if (literal->getValue() == this->raw(value)) {
        return literal->hasPublicIdentifier() ? literal->getPublicIdentifier() : name;
      }
    }
    return {};
  }
  E textToValue(std::u16string const& text) const override {
    Enum const enumeration = this->enumeration();
    EnumLiteral const literal = enumeration->getLiteralByPublicId(text);
    if (!literal) {
      throw boost::bad_lexical_cast();
    }
    return static_cast<E>(literal->getValue());
  }
};

}  // namespace tq::kelv::meta
