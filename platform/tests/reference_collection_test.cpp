// The stand-in's services for reference collections: proxy identities and their resolution,
// the model test, the upkeep helpers and container links, and the views' defaults.
#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/proxies.hpp>
#include <platform/probe/test_meta_package.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <stdexcept>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/reference_collection.hpp>
#include <unordered_set>

namespace {

using namespace tq::kelv;
using platform::probe::Ev;
using platform::probe::journal;
using platform::probe::Point;
using platform::probe::ScopedFault;

// Each failure has its own message tag and so its own exception type, which lets EXPECT_THROW tell
// a cross-model refusal from an invalid value without reading any text.
template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;

// A bare collection: entries in a vector, a view that only counts and adds.
class Bag : public ReferenceCollection {
 public:
  // Generic calls go straight to the bag's basic operations, so a write through the view changes
  // `entries` and calls no inverse hook. `genericContains` answers false whatever the bag holds,
  // so the tests compare `entries` or sizes instead.
  class View : public GenericCollectionInterface {
   public:
    explicit View(Bag& bag) : bag_(bag) {}
    unsigned long genericSize() const override { return bag_.entries.size(); }
    void genericAdd(ModelElement const& e) override { bag_.basicAdd(e); }
    void genericRemove(ModelElement const& e) override { bag_.basicRemove(e); }
    void genericClear() override { bag_.basicClear(); }
    void genericBasicClear() override { bag_.basicClear(); }
    bool genericContains(ModelElement const&) const override { return false; }

   private:
    // Refers back to the bag that creates the view, so the view must not be used once that bag has
    // ended.
    Bag& bag_;
  };

  Bag(ModelElement::Impl* owner, meta::Property const& property,
      meta::Property const& opposite = {})
      : ReferenceCollection(owner, property, opposite) {
    // Runs in the constructor body because the base must exist before it can be given a view; the
    // view only stores the reference here and reads nothing yet.
    setGenericInterface(std::make_unique<View>(*this));
  }
  bool empty() const override { return entries.empty(); }
  std::vector<ModelElement> getAllValues() const override { return entries; }
  void replaceProxy(ModelElement const&, unsigned long) override {}
  void resolveAll() override {}
  void resolveLocal() override {}
  void basicAdd(ModelElement const& e) override { entries.push_back(e); }
  // `std::erase` drops every equal entry, so an element added twice is gone after one removal;
  // removing an absent element changes nothing.
  void basicRemove(ModelElement const& e) override { std::erase(entries, e); }
  void basicClear() override { entries.clear(); }
  // Assigns instead of appending, so what the bag held before is replaced and copying the same
  // source twice gives no duplicates.
  void basicCopyValues(ReferenceCollection const& source) override {
    entries = source.getAllValuesAndProxies();
  }
  bool basicContainsProxyTo(ModelElement const&) override { return false; }

  // Keeps insertion order and accepts duplicates and null handles; public so that the tests can
  // compare it directly.
  std::vector<ModelElement> entries;
};

// The metamodel of the doubles: a Thing names one Thing through `Partner` and lists Things
// in `Friends`, a containment.
struct Meta {
  // Must stay the first member: the class and both properties are built from it, and members are
  // initialised in declaration order.
  platform::probe::TestMetaPackage package;
  meta::Class thing = package.makeClass("platform.Thing");
  meta::Property partner = package.makeProperty(thing, u"Partner", thing, 1);
  meta::Property friends =
      package.makeProperty(thing, u"Friends", thing, 2, VALUE_SEQUENCE, true, false, true);
  // One instance, built on first use and shared by all tests, so the properties that Thing
  // compares against are the same ones the tests pass in.
  static Meta const& get() {
    static Meta const instance;
    return instance;
  }
};

class Thing : public ModelElement::Impl {
 public:
  // The bag receives its owner while the Thing is still being built. The Impl base is complete by
  // then, and as a member the bag ends before its owner does.
  explicit Thing(Model const& model) : Impl(model, {}), friends(this, Meta::get().friends) {}
  meta::Class const& getMetaClass() const override { return Meta::get().thing; }
  // Hands out its two properties under different ownership: `Partner` as a heap copy with a
  // deleter, `Friends` as a pointer to the live bag with none. Other properties are left to the
  // base.
  Value getPropertyValue(meta::Property const& p, ReflectionPrivateTag const& tag) const override {
    Value value;
    value.meta.property = p;
    if (p == Meta::get().partner) {
      value.meta.flags = VALUE_SINGLE;
      value.data = new ModelElement(partner);
      // The value holds only a `void*`, so the deleter must cast back to the very type allocated
      // in the line above; change one and the other has to follow.
      value.deleter = [](void* data) { delete static_cast<ModelElement*>(data); };
      return value;
    }
    if (p == Meta::get().friends) {
      value.meta.flags = VALUE_SEQUENCE;
      // The cast to AbstractOwnedCollection comes before the conversion to `void*`, because a
      // reader can only cast back to the type that was stored, and a base may lie at another
      // address than the Bag. The `const_cast` is needed as this method is const. No deleter is
      // set: the bag belongs to this Thing, and the pointer is good only while the Thing lives.
      value.data = static_cast<AbstractOwnedCollection*>(const_cast<Bag*>(&friends));
      return value;
    }
    return Impl::getPropertyValue(p, tag);
  }
  void inverseAdd(ModelElement const& source, meta::Property const& p) override {
    // Recorded before the property is examined, so calls passed on to the base appear in the list
    // too.
    calls.push_back({true, source.impl(), p.impl()});
    if (p == Meta::get().partner) {
      partner = source;
    } else {
      Impl::inverseAdd(source, p);
    }
  }
  // Only records: `partner` keeps its value and the base hook is not called, so a removal through
  // `Friends` cannot add to the unhandled hooks that the upkeep test counts.
  void inverseRemove(ModelElement const& source, meta::Property const& p) override {
    calls.push_back({false, source.impl(), p.impl()});
  }

  // Plain addresses, compared member by member; they keep nothing alive, so a test must hold the
  // source's handle until it has compared.
  struct Call {
    bool add;
    void const* source;
    void const* property;
    friend bool operator==(Call const&, Call const&) = default;
  };
  std::vector<Call> calls;
  ModelElement partner;
  Bag friends;
};

class ReferenceCollections : public ::testing::Test {
 protected:
  Meta const& m = Meta::get();
  Model model = Model::create();
  Model other = Model::create();
  // GoogleTest builds a new fixture for each test, so each gets its own scope and models. As the
  // last member, the scope starts after both models are created and ends before they are released.
  platform::probe::JournalScope journalScope;

  // The cast is unchecked: pass only non-null handles that came from `make`.
  static Thing& thing(ModelElement const& e) { return *static_cast<Thing*>(e.impl()); }
  ModelElement make(Model const& in) { return ModelElement(new Thing(in)); }
  ModelElement make() { return make(model); }
};

TEST(ProxyIds, AreEqualPartByPartAndHashedWithoutTheExternalPart) {
  ProxyId const local{{u"a", u"b"}, {}};
  ProxyId const external{{u"a", u"b"}, std::u16string(u"model-2")};
  std::hash<ProxyId> const hash;
  EXPECT_TRUE(local.isLocal());
  EXPECT_FALSE(external.isLocal());
  EXPECT_NE(local, external);
  EXPECT_NE(external, (ProxyId{{u"a", u"b"}, std::u16string(u"model-3")}));
  EXPECT_NE(local, (ProxyId{{u"a", u"c"}, {}}));
  EXPECT_EQ(local, (ProxyId{{u"a", u"b"}, {}}));
  EXPECT_EQ(hash(local), hash(external)) << "the external part does not enter the hash";

  // Rebuilds the hash by hand: the first part's `std::hash` is the seed, then the range hash of
  // the second part is combined into it. The order matters, since `hash_combine` is not symmetric.
  std::size_t expected = std::hash<std::u16string>{}(u"a");
  std::u16string const second = u"b";
  boost::hash_combine(expected, boost::hash_range(second.begin(), second.end()));
  EXPECT_EQ(hash(local), expected);
  // Both ids have the same hash and land in the same bucket, so the size of two shows that
  // equality keeps them apart.
  std::unordered_set<ProxyId> const ids{local, external};
  EXPECT_EQ(ids.size(), 2u);
}

TEST_F(ReferenceCollections, TheModelTestRefusesOnlyResolvedElementsOfAnotherModel) {
  ModelElement const owner = make();
  ModelElement const proxy = make(other);
  platform::probe::turnIntoProxy(proxy, {{u"", u"x"}, std::u16string(u"elsewhere")});
  Bag const owned(owner.impl(), m.friends);
  // Without an owner there is no model to compare with, so even an element of the other model
  // passes below.
  Bag const ownerless(nullptr, m.friends);
  EXPECT_NO_THROW(owned.checkCompatibleModel(ModelElement()));
  EXPECT_NO_THROW(owned.checkCompatibleModel(make()));
  EXPECT_NO_THROW(owned.checkCompatibleModel(proxy)) << "a proxy's case is the proxy table's";
  EXPECT_NO_THROW(ownerless.checkCompatibleModel(make(other)));
  EXPECT_THROW(owned.checkCompatibleModel(make(other)),
               ErrorOf<tqk::messages::CannotCreateCrossModelAssociation>);

  // Armed only after the ordinary checks, which would otherwise meet it. The element is of the
  // owner's own model, a case accepted above, so the throw can only come from the fault.
  ScopedFault const fault(Point::CheckCompatibleModel, 1);
  EXPECT_THROW(owned.checkCompatibleModel(make()), std::runtime_error);
}

TEST_F(ReferenceCollections, KnowTheirContainmentAndOpposite) {
  ModelElement const owner = make();
  Bag const containment(owner.impl(), m.friends);
  // `Partner` serves as its own opposite here, while the bag above takes the constructor's empty
  // default and so reports none.
  Bag const reference(owner.impl(), m.partner, m.partner);
  EXPECT_TRUE(containment.isComposite());
  EXPECT_FALSE(containment.hasOpposite());
  EXPECT_FALSE(containment.getOppositeProperty());
  EXPECT_FALSE(reference.isComposite());
  EXPECT_EQ(reference.getOppositeProperty(), m.partner);
}

TEST_F(ReferenceCollections, ForwardToTheirViewAndCopyOnlyReferenceCollections) {
  ModelElement const owner = make();
  ModelElement const a = make();
  Bag bag(owner.impl(), m.friends);
  bag.genericAdd(a);
  EXPECT_EQ(bag.getGenericInterface()->genericSize(), 1u);
  EXPECT_EQ(bag.getAllValuesAndProxies(), std::vector<ModelElement>{a});
  bag.basicAddWithProxy(a);
  // One removal empties the bag however often `a` went in, because `basicRemove` erases all equal
  // entries.
  bag.genericRemove(a);
  EXPECT_TRUE(bag.empty());

  Bag source(owner.impl(), m.friends);
  source.basicAdd(a);
  bag.copyContents(source);
  EXPECT_EQ(bag.entries, std::vector<ModelElement>{a});

  // A collection, but not of references: the copy must be refused before the target is touched,
  // which the unchanged entries afterwards confirm.
  meta::ImportedUriList const notAReferenceCollection(nullptr, {});
  EXPECT_THROW(bag.copyContents(notAReferenceCollection), ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_EQ(bag.entries, std::vector<ModelElement>{a});

  owner.impl()->_basicCopyValues(&bag, nullptr);
  EXPECT_TRUE(bag.empty()) << "copying from no source clears";
}

TEST(GenericViews, DefaultsAddWithoutPositionAndAnswerNoKind) {
  struct Recorder : GenericCollectionInterface {
    unsigned long genericSize() const override { return added.size(); }
    void genericAdd(ModelElement const& e) override { added.push_back(e); }
    void genericRemove(ModelElement const&) override {}
    void genericClear() override {}
    void genericBasicClear() override {}
    bool genericContains(ModelElement const&) const override { return false; }
    std::vector<ModelElement> added;
  } view;
  // Index 7 lies far beyond the end of an empty view, yet one element arrives, because Recorder
  // leaves ensure-at to the base and that falls back to `genericAdd`.
  view.genericEnsureAt(ModelElement(), 7);
  EXPECT_EQ(view.added.size(), 1u) << "the base ensure-at adds and ignores the index";
  EXPECT_FALSE(view.isSequenceInterface());
  EXPECT_FALSE(view.isMapInterface());
  EXPECT_FALSE(view.isMultimapInterface());
}

// The resolution answers, by how the proxy is named and what is scripted for it.
TEST_F(ReferenceCollections, ResolveProxiesByScriptThenByUuid) {
  ModelElement const owner = make();
  Bag const bag(owner.impl(), m.friends);
  ModelElement const target = make();
  ModelElement const invalid = make();
  platform::probe::invalidate(invalid);
  ModelElement const otherProxy = make();
  platform::probe::turnIntoProxy(otherProxy, {{u"", u"unknown"}, {}});

  auto proxyFor = [&](ProxyId const& id) {
    return platform::probe::makeProxy<ModelElement>(model, id,
                                                    [&](Model const& in) { return make(in); });
  };
  ProxyId const byUuid = platform::probe::localProxyIdFor(target);
  // Carries the target's own uuid but names another model and has no script, so it must resolve to
  // nothing: an external id is not looked up among the local elements.
  ProxyId const external{byUuid.id, std::u16string(u"elsewhere")};
  ProxyId const toNothing{{u"", u"none"}, {}};
  ProxyId const toInvalid{{u"", u"invalid"}, {}};
  ProxyId const toProxy{{u"", u"proxy"}, {}};
  // The counterpart of `external`: its uuid part matches no element, yet the script supplies the
  // target, so a script answers for external ids as well.
  ProxyId const scriptedExternal{{u"", u"far"}, std::u16string(u"elsewhere")};
  platform::probe::script(model, toNothing, {});
  platform::probe::script(model, toInvalid, invalid);
  platform::probe::script(model, toProxy, otherProxy);
  platform::probe::script(model, scriptedExternal, target);

  struct Case {
    ProxyId id;
    ModelElement expected;
  } const cases[] = {
      {byUuid, target},
      {external, {}},
      {toNothing, {}},
      {toInvalid, invalid},
      {toProxy, otherProxy},
      {scriptedExternal, target},
      {{{u"", u"garbage"}, {}}, {}},
  };
  // Each id occurs in one case only, so its counts start at zero. One resolve and one peek must
  // then leave both at exactly one; a peek that also counted as a load would bring the resolve
  // count to two.
  for (Case const& c : cases) {
    ModelElement const proxy = proxyFor(c.id);
    EXPECT_TRUE(proxy.impl()->isProxy());
    EXPECT_TRUE(proxy.impl()->getProxyId() == c.id);
    EXPECT_EQ(bag.resolveProxy(proxy), c.expected);
    EXPECT_EQ(bag.peekResolveProxy(proxy), c.expected);
    EXPECT_EQ(platform::probe::resolveCount(model, c.id), 1u);
    EXPECT_EQ(platform::probe::peekCount(model, c.id), 1u) << "a look is not a load";
  }
  EXPECT_FALSE(target.impl()->isProxy());
  EXPECT_FALSE(target.impl()->getProxyId());

  ModelElement const proxy = proxyFor(byUuid);
  Bag const ownerless(nullptr, m.friends);
  EXPECT_EQ(ownerless.resolveProxy(proxy), target) << "without owner, the proxy's model answers";
  // The fault sits at the resolve point but is met by a peek, so both ways of looking up a proxy
  // pass through it.
  ScopedFault const fault(Point::ResolveProxy, 1);
  EXPECT_THROW(bag.peekResolveProxy(proxy), std::runtime_error);
}

// The persistent form names the element by uuid, with or without its model: the local form is
// the probe's local proxy id, the other a proxy id into that model.
TEST_F(ReferenceCollections, PersistentProxyIdsNameTheElementAndOptionallyItsModel) {
  ModelElement const target = make();
  ProxyId const local = target.impl()->getPersistentProxyId(false);
  EXPECT_TRUE(local == platform::probe::localProxyIdFor(target));
  ProxyId const withModel = target.impl()->getPersistentProxyId(true);
  EXPECT_TRUE(withModel.id == local.id);
  // ASSERT rather than EXPECT, since the next line dereferences the optional and must not run when
  // it is empty.
  ASSERT_TRUE(withModel.external);
  EXPECT_EQ(*withModel.external, model->getIdentifier());
  EXPECT_FALSE(withModel == local);
}

TEST_F(ReferenceCollections, UpkeepHelpersCallTheOtherEndAndBaseHooksIgnoreWhatTheyGet) {
  ModelElement const owner = make();
  ModelElement const target = make();
  owner.impl()->_inverseAddThis(target, m.partner, false);
  owner.impl()->_inverseRemoveThis(target.impl(), m.friends);
  // A null target is ignored in both helpers: the list compared below still holds just the two
  // earlier calls.
  owner.impl()->_inverseAddThis(ModelElement(), m.partner, false);
  owner.impl()->_inverseRemoveThis(nullptr, m.partner);
  EXPECT_EQ(thing(target).calls,
            (std::vector<Thing::Call>{{true, owner.impl(), m.partner.impl()},
                                      {false, owner.impl(), m.friends.impl()}}));
  EXPECT_EQ(thing(target).partner, owner);
  EXPECT_EQ(journal().count(Ev::InverseAddThis, target.impl()), 1u);
  EXPECT_EQ(journal().count(Ev::InverseRemoveThis, target.impl()), 1u);

  // Thing passes an unknown property to the base, which records it and does nothing.
  owner.impl()->_inverseAddThis(target, m.friends, true);
  EXPECT_EQ(journal().count(Ev::UnhandledBaseHook, target.impl()), 1u);

  for (Point const point : {Point::InverseAddThis, Point::InverseRemoveThis}) {
    // Lives for one pass of the loop, so the fault for the add is withdrawn before the one for the
    // remove is armed.
    ScopedFault const fault(point, 1);
    // Drops the calls recorded so far; otherwise the emptiness check below would fail on old
    // entries.
    thing(target).calls.clear();
    EXPECT_THROW(point == Point::InverseAddThis
                     ? owner.impl()->_inverseAddThis(target, m.partner, false)
                     : owner.impl()->_inverseRemoveThis(target.impl(), m.partner),
                 std::runtime_error);
    EXPECT_TRUE(thing(target).calls.empty()) << "a failed helper reaches nobody";
  }
}

TEST_F(ReferenceCollections, InverseContainsReadsTheTargetsEnd) {
  ModelElement const owner = make();
  ModelElement const target = make();
  // The target's `partner` is still null here, so the answer turns true only once the end is set,
  // and then for that owner alone.
  EXPECT_FALSE(owner.impl()->_inverseContainsThis(target, m.partner));
  thing(target).partner = owner;
  EXPECT_TRUE(owner.impl()->_inverseContainsThis(target, m.partner));
  EXPECT_FALSE(make().impl()->_inverseContainsThis(target, m.partner));

  // A many-valued end lists the owner itself, or a proxy that stands for it.
  EXPECT_FALSE(owner.impl()->_inverseContainsThis(target, m.friends));
  ModelElement const proxy = make();
  platform::probe::turnIntoProxy(proxy, platform::probe::localProxyIdFor(owner));
  thing(target).friends.basicAdd(proxy);
  EXPECT_TRUE(owner.impl()->_inverseContainsThis(target, m.friends));
  EXPECT_EQ(platform::probe::resolveCount(model, platform::probe::localProxyIdFor(owner)), 0u)
      << "the test only peeks";
  // Takes the proxy out first, so that the next answer rests on the owner's own entry.
  thing(target).friends.basicClear();
  thing(target).friends.basicAdd(owner);
  EXPECT_TRUE(owner.impl()->_inverseContainsThis(target, m.friends));
  EXPECT_FALSE(owner.impl()->_inverseContainsThis(ModelElement(), m.friends));
}

TEST_F(ReferenceCollections, ContainerLinksAreSetReplacedClearedAndNeverDangle) {
  ModelElement const child = make();
  {
    // Both containers live only in this block while the child outlives it, so the check after the
    // block sees what their end does to the link.
    ModelElement const first = make();
    ModelElement const second = make();
    first.impl()->_setContainedByThis(child, m.friends);
    EXPECT_EQ(child.impl()->container(), first);
    EXPECT_EQ(child.impl()->basicContainer(), first.impl());
    EXPECT_EQ(child.impl()->containmentFeature(), m.friends);
    second.impl()->_setContainedByThis(child, m.friends);
    EXPECT_EQ(child.impl()->container(), second) << "raw: no move out of the first";
    EXPECT_EQ(journal().count(Ev::ContainerReplaced, child.impl()), 1u);
    second.impl()->_basicSetUncontained(child);
    EXPECT_FALSE(child.impl()->container());
    EXPECT_FALSE(child.impl()->containmentFeature());
    EXPECT_EQ(journal().count(Ev::Uncontained, child.impl()), 1u);

    first.impl()->_setContainedByThis(child, m.friends);
    // Declared after both containers and so destroyed before them: the fault is already withdrawn
    // when they end and the child is detached.
    ScopedFault const fault(Point::BasicSetContainer, 1);
    EXPECT_THROW(second.impl()->_setContainedByThis(child, m.friends), std::runtime_error);
    EXPECT_EQ(child.impl()->container(), first) << "a failed change changes nothing";
  }
  EXPECT_FALSE(child.impl()->container()) << "a container that ends detaches its children";

  ModelElement const parent = make();
  // Counted after `child` and `parent` exist and before `a` and `b` do, so the number is reached
  // again only if both end with their handles and the parent does not keep them alive.
  std::size_t const live = platform::probe::liveElements();
  {
    ModelElement const a = make();
    ModelElement const b = make();
    parent.impl()->_setContainedByThis(a, m.friends);
    parent.impl()->_setContainedByThis(b, m.friends);
  }
  EXPECT_EQ(platform::probe::liveElements(), live) << "children that end leave the list";
  // Adding another child after two have ended shows that the parent's list is still usable.
  ModelElement const c = make();
  parent.impl()->_setContainedByThis(c, m.friends);
  EXPECT_EQ(c.impl()->container(), parent);
}

}  // namespace
