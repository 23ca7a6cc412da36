// Texts as the host hands them to the network classes. The host makes its strings from
// NUL-terminated texts, so a text holding U+0000 could not read back as it was stored: every
// text input refuses it before the model is touched, and every other text travels whole. The
// program links the product and opens it again, so both are one instance.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <platform/probe/host.hpp>
#include <platform/probe/host_session.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <utility>
#include <vector>

#include "host_fixture.hpp"

namespace {

namespace host = platform::probe::host;
namespace probe = platform::probe;
namespace rn = driving::roadnetwork;
using matrix::from_veltra;
using namespace std::string_literals;

std::string hostName(char const* name) {
  return std::string("driving.roadnetwork.") + name;
}

from_veltra stringObject(std::vector<std::u16string> const& texts) {
  return from_veltra(host::makeStringObject(texts));
}
// The texts as a 1-by-n cell of character arrays, the host's other form of a string vector.
from_veltra cellOf(std::vector<std::u16string> const& texts) {
  std::vector<from_veltra> cells;
  for (std::u16string const& t : texts) {
    cells.push_back(charsOf(t));
  }
  return host::cell(std::move(cells));
}

// One text in each form in which the host passes a text.
struct Form {
  char const* label;
  from_veltra (*make)(std::u16string const&);
};
Form const kForms[] = {
    {"string object", [](std::u16string const& t) { return stringObject({t}); }},
    {"character array", &charsOf},
};
// Texts holding U+0000 inside, at the start and at the end.
std::u16string const kWithNul[] = {u"ab\0cd"s, u"\0ab"s, u"ab\0"s, u"\0"s};
// Texts that must arrive whole: empty, ASCII, accented, a character beyond the BMP.
std::u16string const kPlain[] = {u"", u"Main Street", u"Zürich–Genève", u"road \U0001F6E3 1"};

// A class's text property and how its element stores it.
struct TextProperty {
  char const* cls;
  char const* property;
  std::function<std::u16string(vxArray_tag const*)> stored;
};

class Texts : public HostModelTest {
 public:
  static std::vector<TextProperty> properties() {
    return {
        {"Node", "Name", [](vxArray_tag const* o) { return elementOf<rn::Node>(o)->getName(); }},
        {"Road", "Name", [](vxArray_tag const* o) { return elementOf<rn::Road>(o)->getName(); }},
        {"Object", "Name",
         [](vxArray_tag const* o) { return elementOf<rn::Object>(o)->getName(); }},
        {"BackingStoreManager", "DatabaseName",
         [](vxArray_tag const* o) {
           return elementOf<rn::BackingStoreManager>(o)->getDatabaseName();
         }},
    };
  }
  // The property as the host reads it back.
  static std::u16string read(vxArray_tag const* object, char const* name) {
    return host::text(get(object, name).get());
  }
  // Calls a method with the inputs after the object.
  host::Outcome call(char const* method, vxArray_tag const* object,
                     std::vector<from_veltra> const& inputs) const {
    std::vector<vxArray_tag const*> in{object};
    for (from_veltra const& v : inputs) {
      in.push_back(v.get());
    }
    return session->call(method, in);
  }
};

TEST_F(Texts, ATextPropertyRefusesATextHoldingNulAndKeepsItsValue) {
  for (TextProperty const& p : properties()) {
    from_veltra const object = make(hostName(p.cls));
    ASSERT_EQ(session->setProperty(object.get(), p.property, host::str(u"old").get()).errorId(),
              "ok");
    for (Form const& form : kForms) {
      for (std::u16string const& text : kWithNul) {
        SCOPED_TRACE(std::string(p.cls) + "." + p.property + ", " + form.label + " of " +
                     std::to_string(text.size()) + " units at NUL " +
                     std::to_string(text.find(u'\0')));
        from_veltra const value = form.make(text);
        probe::JournalScope const scope;
        EXPECT_EQ(session->setProperty(object.get(), p.property, value.get()).errorId(),
                  "tqk:messages:InvalidValue");
        EXPECT_EQ(probe::journal().count(probe::Ev::TxBegin), 0u);
        EXPECT_EQ(probe::journal().count(probe::Ev::Modifying), 0u);
        EXPECT_EQ(p.stored(object.get()), u"old");
        EXPECT_EQ(read(object.get(), p.property), u"old");
      }
    }
  }
}

// A string object holding several texts where one text is declared is refused by the host's
// conversion, never read as its first text.
TEST_F(Texts, ATextInputRefusesSeveralTexts) {
  from_veltra const two = stringObject({u"a", u"b"});
  for (TextProperty const& p : properties()) {
    SCOPED_TRACE(std::string(p.cls) + "." + p.property);
    from_veltra const object = make(hostName(p.cls));
    ASSERT_EQ(session->setProperty(object.get(), p.property, host::str(u"old").get()).errorId(),
              "ok");
    probe::JournalScope const scope;
    EXPECT_EQ(session->setProperty(object.get(), p.property, two.get()).errorId(),
              "host:CannotConvert");
    EXPECT_EQ(probe::journal().count(probe::Ev::TxBegin), 0u);
    EXPECT_EQ(p.stored(object.get()), u"old");
  }
  from_veltra const manager = make(hostName("BackingStoreManager"));
  std::vector<from_veltra> in;
  in.push_back(stringObject({u"a", u"b"}));
  probe::JournalScope const scope;
  EXPECT_EQ(call("attachAndSyncWithDataStore", manager.get(), in).errorId(), "host:CannotConvert");
  EXPECT_EQ(probe::journal().count(probe::Ev::DataSourceCreate), 0u);
}

// A host may copy a character array's text by the array's length, a U+0000 included, rather
// than up to the first NUL. The text inputs read the array's own code units, so such a text is
// refused all the same, and every other text still travels whole.
TEST_F(Texts, ACharacterArrayHoldingNulIsRefusedWhenTheHostsCopyKeepsTheLength) {
  struct KeepLength {
    KeepLength() { host::setTextCopiesKeepLength(true); }
    ~KeepLength() { host::setTextCopiesKeepLength(false); }
  } const keep;
  for (TextProperty const& p : properties()) {
    from_veltra const object = make(hostName(p.cls));
    ASSERT_EQ(session->setProperty(object.get(), p.property, host::str(u"old").get()).errorId(),
              "ok");
    for (std::u16string const& text : kWithNul) {
      SCOPED_TRACE(std::string(p.cls) + "." + p.property + ", " + std::to_string(text.size()) +
                   " units, NUL at " + std::to_string(text.find(u'\0')));
      from_veltra const value = charsOf(text);
      probe::JournalScope const scope;
      EXPECT_EQ(session->setProperty(object.get(), p.property, value.get()).errorId(),
                "tqk:messages:InvalidValue");
      EXPECT_EQ(probe::journal().count(probe::Ev::TxBegin), 0u);
      EXPECT_EQ(p.stored(object.get()), u"old");
    }
    for (std::u16string const& text : kPlain) {
      from_veltra const value = charsOf(text);
      EXPECT_EQ(session->setProperty(object.get(), p.property, value.get()).errorId(), "ok");
      EXPECT_EQ(p.stored(object.get()), text);
    }
  }
}

// The framework's model is named by a character array, read whole: a name holding U+0000 is
// refused and makes no model, any other is the model's name.
TEST_F(Texts, AModelsNameIsReadWholeAndRefusedWithNul) {
  std::vector<std::u16string> names(std::begin(kWithNul), std::end(kWithNul));
  names.insert(names.end(), std::begin(kPlain), std::end(kPlain));
  for (Form const& form : kForms) {
    for (std::u16string const& name : names) {
      bool const refused = name.find(u'\0') != std::u16string::npos;
      SCOPED_TRACE(std::string(form.label) + " of " + std::to_string(name.size()) +
                   " units, NUL at " + (refused ? std::to_string(name.find(u'\0')) : "none"));
      from_veltra const value = form.make(name);
      std::size_t const bindings = host::bindings();
      host::Outcome const made = session->construct("tq.kelv.Model", {value.get()});
      if (refused) {
        EXPECT_EQ(made.errorId(), "tqk:messages:InvalidValue");
        EXPECT_EQ(host::bindings(), bindings);
        continue;
      }
      ASSERT_EQ(made.errorId(), "ok");
      EXPECT_EQ(static_cast<tq::kelv::Model::Impl*>(boundTo(made.out()))->getName(), name);
      EXPECT_TRUE(session->release(made.out()).ok());
    }
  }
}

// A model has one name: a string object holding several texts, or none, names no model.
TEST_F(Texts, AModelsNameIsOneText) {
  for (std::vector<std::u16string> const& texts :
       {std::vector<std::u16string>{}, std::vector<std::u16string>{u"a", u"b"}}) {
    SCOPED_TRACE(std::to_string(texts.size()) + " texts");
    from_veltra const value = stringObject(texts);
    std::size_t const bindings = host::bindings();
    EXPECT_EQ(session->construct("tq.kelv.Model", {value.get()}).errorId(),
              "tqk:messages:InvalidValue");
    EXPECT_EQ(host::bindings(), bindings);
  }
}

TEST_F(Texts, APlainTextIsStoredAndReadBackWhole) {
  for (TextProperty const& p : properties()) {
    from_veltra const object = make(hostName(p.cls));
    for (Form const& form : kForms) {
      for (std::u16string const& text : kPlain) {
        SCOPED_TRACE(std::string(p.cls) + "." + p.property + ", " + form.label + " of " +
                     std::to_string(text.size()) + " units");
        from_veltra const value = form.make(text);
        EXPECT_EQ(session->setProperty(object.get(), p.property, value.get()).errorId(), "ok");
        EXPECT_EQ(p.stored(object.get()), text);
        EXPECT_EQ(read(object.get(), p.property), text);
      }
    }
  }
}

// The text inputs of methods: the names of the bulk creations and the data store's name.
// One text holding U+0000, the first name or a later one, refuses the whole call before its
// first element, transaction or data source; the same call with plain texts succeeds.
TEST_F(Texts, AMethodRefusesATextInputHoldingNulBeforeItChangesAnything) {
  using Names = from_veltra (*)(std::vector<std::u16string> const&);
  struct Row {
    char const* label;
    char const* cls;
    char const* method;
    // The inputs after the object, with `text` as the name or as the name at `at` of two.
    std::function<std::vector<from_veltra>(std::u16string const&, std::size_t at)> inputs;
    std::size_t names;  // how many names the inputs hold, `text` at each place in turn
    tq::kelv::meta::Class const& (*counted)();
    std::size_t made;  // elements of the counted class that the plain call makes
  };
  // Two names, `text` at `at` and `other` at the other place.
  auto two = [](std::u16string const& other, std::u16string const& text, std::size_t at) {
    std::vector<std::u16string> both{other, other};
    both[at] = text;
    return both;
  };
  auto bulkNodes = [two](Names names) {
    return [=](std::u16string const& text, std::size_t at) {
      std::vector<from_veltra> in;
      in.push_back(host::u64({1, 2}));
      in.push_back(names(two(u"na", text, at)));
      in.push_back(host::num({0, 0, 0, 1e-4, 0, 0}));
      return in;
    };
  };
  auto bulkRoads = [two](Names names) {
    return [=](std::u16string const& text, std::size_t at) {
      std::vector<from_veltra> in;
      in.push_back(host::u64({10, 11}));
      in.push_back(names(two(u"ra", text, at)));
      in.push_back(host::num({1, 1}));
      in.push_back(host::num({1, 3}));
      in.push_back(host::u64({1, 2}));
      in.push_back(host::u64({2, 1}));
      return in;
    };
  };
  auto databaseName = [](std::u16string const& text, std::size_t) {
    std::vector<from_veltra> in;
    in.push_back(stringObject({text}));
    return in;
  };
  Row const rows[] = {
      {"string object", "RoadNetwork", "createAllNodes", bulkNodes(&stringObject), 2,
       &rn::Node::metaClass, 2},
      {"cell", "RoadNetwork", "createAllNodes", bulkNodes(&cellOf), 2, &rn::Node::metaClass, 2},
      {"string object", "RoadNetwork", "createAllRoads", bulkRoads(&stringObject), 2,
       &rn::Road::metaClass, 2},
      {"cell", "RoadNetwork", "createAllRoads", bulkRoads(&cellOf), 2, &rn::Road::metaClass, 2},
      {"string object", "BackingStoreManager", "attachAndSyncWithDataStore", databaseName, 1,
       &tq::kelv::ModelElement::metaClass, 0},
      {"string object", "BackingStoreManager", "attachAndSyncWithModelAndDatasource", databaseName,
       1, &tq::kelv::ModelElement::metaClass, 0},
  };
  std::vector<std::u16string> texts(std::begin(kWithNul), std::end(kWithNul));
  texts.push_back(u"n\u00e9");
  for (Row const& row : rows) {
    for (std::u16string const& text : texts) {
      for (std::size_t at = 0; at < row.names; ++at) {
        bool const refused = text.find(u'\0') != std::u16string::npos;
        SCOPED_TRACE(std::string(row.method) + " with a " + row.label + ", name " +
                     std::to_string(at + 1) + " of " + std::to_string(text.size()) +
                     " units, NUL at " + (refused ? std::to_string(text.find(u'\0')) : "none"));
        from_veltra const object = make(hostName(row.cls));
        // The roads of the bulk creation run between nodes 1 and 2.
        if (std::string(row.method) == "createAllRoads") {
          ASSERT_EQ(
              call("createAllNodes", object.get(), bulkNodes(&stringObject)(u"nb", 1)).errorId(),
              "ok");
        }
        std::size_t const before = countOf(row.counted());
        std::vector<from_veltra> const in = row.inputs(text, at);
        probe::JournalScope const scope;
        host::Outcome const done = call(row.method, object.get(), in);
        if (!refused) {
          EXPECT_EQ(done.errorId(), "ok");
          EXPECT_EQ(countOf(row.counted()), before + row.made);
          continue;
        }
        EXPECT_EQ(done.errorId(), "tqk:messages:InvalidValue");
        EXPECT_EQ(probe::journal().count(probe::Ev::TxBegin), 0u);
        EXPECT_EQ(probe::journal().count(probe::Ev::Born), 0u);
        EXPECT_EQ(probe::journal().count(probe::Ev::DataSourceCreate), 0u);
        EXPECT_EQ(countOf(row.counted()), before);
      }
    }
  }
}

// The names given in bulk arrive whole, in their order.
TEST_F(Texts, BulkNamesArriveWhole) {
  from_veltra const network = make(hostName("RoadNetwork"));
  std::vector<from_veltra> in;
  in.push_back(host::u64({1, 2}));
  in.push_back(stringObject({u"", u"road \U0001F6E3 1"}));
  in.push_back(host::num({0, 0, 0, 1, 1, 0}));
  ASSERT_EQ(call("createAllNodes", network.get(), in).errorId(), "ok");
  rn::RoadNetwork const element = elementOf<rn::RoadNetwork>(network.get());
  std::vector<std::u16string> names;
  for (std::uint64_t id : {1u, 2u}) {
    names.push_back(element->getNodes()[id]->getName());
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"", u"road \U0001F6E3 1"}));
}

// The initial values of a constructor, given as a struct, are read whole: one value per name
// or text, several refused where the property holds one, and a text holding U+0000 refused as
// at every other text input; nothing is made when a field is refused.
TEST_F(Texts, AConstructorsInitialValuesAreReadWhole) {
  struct Row {
    char const* label;
    char const* field;
    std::function<from_veltra()> value;
    bool refused;
    std::u16string name;
    rn::DirectionOfTravel direction;
  };
  auto const backward = rn::DirectionOfTravel::Backward;
  auto const none = rn::DirectionOfTravel{};
  Row const rows[] = {
      {"a character array", "Direction", [] { return charsOf(u"Backward"); }, false, u"", backward},
      {"a string object", "Direction", [] { return stringObject({u"Backward"}); }, false, u"",
       backward},
      {"a one-cell array", "Direction", [] { return cellOf({u"Backward"}); }, false, u"", backward},
      {"two names", "Direction",
       [] {
         return stringObject({u"Forward", u"Backward"});
       },
       true, u"", none},
      {"a two-cell array", "Direction",
       [] {
         return cellOf({u"Forward", u"Backward"});
       },
       true, u"", none},
      {"a name holding U+0000", "Direction", [] { return charsOf(u"Backward\0x"s); }, true, u"",
       none},
      {"a one-cell array of two names joined by U+0000", "Direction",
       [] { return cellOf({u"Forward\0Backward"s}); }, true, u"", none},
      {"a character array", "Name", [] { return charsOf(u"main"); }, false, u"main", none},
      {"a one-cell array", "Name", [] { return cellOf({u"main"}); }, false, u"main", none},
      {"two texts", "Name",
       [] {
         return stringObject({u"a", u"b"});
       },
       true, u"", none},
      {"a string object holding U+0000", "Name", [] { return stringObject({u"ab\0cd"s}); }, true,
       u"", none},
      {"a character array holding U+0000", "Name", [] { return charsOf(u"ab\0cd"s); }, true, u"",
       none},
      {"a one-cell array holding U+0000", "Name", [] { return cellOf({u"ab\0cd"s}); }, true, u"",
       none},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::string(row.field) + " as " + row.label);
    std::vector<std::pair<std::string, from_veltra>> fields;
    fields.emplace_back(row.field, row.value());
    from_veltra const initial = host::structOf(std::move(fields));
    std::size_t const before = countOf(rn::Road::metaClass());
    host::Outcome const made = session->construct(hostName("Road"), {model.get(), initial.get()});
    if (row.refused) {
      EXPECT_EQ(made.errorId(), "tqk:messages:InvalidValue");
      EXPECT_EQ(countOf(rn::Road::metaClass()), before);
      continue;
    }
    EXPECT_EQ(made.errorId(), "ok");
    if (!made.ok()) {
      continue;
    }
    rn::Road const road = elementOf<rn::Road>(made.out());
    if (std::string(row.field) == "Name") {
      EXPECT_EQ(road->getName(), row.name);
    } else {
      EXPECT_EQ(road->getDirection(), row.direction);
    }
  }
}

}  // namespace
