"""Association upkeep, proxies and destruction of the model classes.

Every class overrides doDestroy, inverseAdd, inverseRemove, inverseContainsProxyTo,
disassociateIncoming, convertReferencesToProxies and basicDisassociateAll, handling its own
properties by kind (gen_model.hook_kind: A reference with opposite, B plain reference, C
single containment, D many-valued reference with opposite, E many-valued containment, F
collection-valued attribute) and handing every other property, or the call, to its parent.
invalidate is overridden by a class that declares collection-valued properties. The bodies
are one call per property into roadnetwork/model/detail/hooks.hpp.
"""

from __future__ import annotations

TQK = "tq::kelv"
META = "tq::kelv::meta"


def _kind(p) -> str:
    from gen_model import hook_kind
    return hook_kind(p)


def _own(c, kinds: str) -> list:
    return [p for p in c.properties if _kind(p) and _kind(p) in kinds]


# --- What each hook handles, per class (own properties, in property order).

def inverse_add(c) -> list:
    """inverseAdd and inverseRemove."""
    return _own(c, "ABCDE")


def announced_by_add(c) -> list[int]:
    return [p.number for p in inverse_add(c)]


def announced_by_remove(c) -> list[int]:
    return [p.number for p in _own(c, "ABC")]


def contains_proxy_to(c) -> list:
    return _own(c, "ABD")


def convert_references(c) -> list:
    return _own(c, "ABD")


def disassociate_incoming(c) -> list:
    return _own(c, "ABD")


def disassociate_all(c) -> list:
    """Single-valued ones first, then the collections."""
    return _own(c, "ABC") + _own(c, "DE")


def destroyed(c) -> list:
    return _own(c, "CE")


def announced_by_destroy(c) -> list[int]:
    return [p.number for p in _own(c, "C")]


def invalidated(c) -> list:
    """The collections told to the element hook; none means invalidate is inherited."""
    return _own(c, "DEF")


# --- Generated code

def header_includes(s, c) -> list[str]:
    return ["roadnetwork/model/detail/hooks.hpp"]


def impl_public(s, c) -> list[str]:
    E, P = f"{TQK}::ModelElement const&", f"{META}::Property const&"
    out = ["", "  // Upkeep of the other ends, proxies and destruction."]
    if invalidated(c):
        out.append("  void invalidate() override;")
    out += [f"  void doDestroy(bool notify, bool recursive) override;",
            f"  void inverseAdd({E} other, {P} property) override;",
            f"  void inverseRemove({E} other, {P} property) override;",
            f"  bool inverseContainsProxyTo({E} other, {P} property) const override;",
            "  void disassociateIncoming() override;",
            "  void convertReferencesToProxies(bool convert, "
            f"{TQK}::optional<{TQK}::ProxyId>& id) override;",
            "  void basicDisassociateAll() override;"]
    return out


def _opposite(p) -> str:
    from gen_model import meta_field
    return f"m.{meta_field(p.opposite)}"


def _dispatch(c, head: str, props: list, call, tail: str) -> list[str]:
    """A hook that handles `props` by identity of the property and passes the rest on."""
    from gen_model import meta_field
    out = [head + " {"]
    if props:
        out.append("  auto const& m = detail::meta();")
    for p in props:
        out += [f"  if (property == m.{meta_field(p)}) {{", f"    return {call(p)};", "  }"]
    out += [f"  {tail}", "}", ""]
    return out


def _body(head: str, lines: list[str], tail: str, uses_meta: bool = False) -> list[str]:
    out = [head + " {"]
    if uses_meta:
        out.append("  auto const& m = detail::meta();")
    out += [f"  {line}" for line in lines]
    out += [f"  {tail}", "}", ""]
    return out


def source(s, c) -> list[str]:
    from gen_model import cap, field
    X = f"{c.name}::Impl"
    E, P = f"{TQK}::ModelElement const&", f"{META}::Property const&"
    f = field
    out = []

    if invalidated(c):
        out += _body(f"void {X}::invalidate()",
                     [f"detail::announceCollection(*this, {f(p)}.get());" for p in invalidated(c)],
                     "Base::invalidate();")

    destroy = []
    for p in destroyed(c):
        if _kind(p) == "C":
            destroy.append(f"detail::destroyChild(*this, {f(p)}, {p.number}, notify, recursive);")
        else:
            destroy.append(f"detail::destroyChildren(*this, {f(p)}.get(), notify, recursive);")
    out += _body(f"void {X}::doDestroy(bool notify, bool recursive)", destroy,
                 "Base::doDestroy(notify, recursive);")

    def add(p):
        k = _kind(p)
        if k == "A":
            return (f"detail::inverseAddOpposite(*this, {f(p)}, other, {p.number}, "
                    f"{_opposite(p)})")
        if k in "BC":
            return f"detail::inverseAddSingle(*this, {f(p)}, other, {p.number})"
        return f"detail::addRaw(*this, {f(p)}.get(), other, {p.number})"

    def remove(p):
        if _kind(p) in "ABC":
            return f"detail::inverseRemoveSingle(*this, {f(p)}, {p.number})"
        return f"detail::removeRaw(*this, {f(p)}.get(), other)"

    def contains(p):
        if _kind(p) in "AB":
            return f"detail::singleContainsProxyTo(*this, {f(p)}, other)"
        return f"detail::manyContainsProxyTo(*this, {f(p)}.get(), other)"

    out += _dispatch(c, f"void {X}::inverseAdd({E} other, {P} property)", inverse_add(c), add,
                     "Base::inverseAdd(other, property);")
    out += _dispatch(c, f"void {X}::inverseRemove({E} other, {P} property)", inverse_add(c),
                     remove, "Base::inverseRemove(other, property);")
    out += _dispatch(c, f"bool {X}::inverseContainsProxyTo({E} other, {P} property) const",
                     contains_proxy_to(c), contains,
                     "return Base::inverseContainsProxyTo(other, property);")

    sever = []
    for p in disassociate_incoming(c):
        if _kind(p) in "AB":
            sever.append(f"detail::disassociateSingle({f(p)}, [this] {{ "
                         f"set{cap(p.name)}({p.type}()); }});")
        else:
            sever.append(f"detail::disassociateMany(*this, *{f(p)}, {_opposite(p)});")
    out += _body(f"void {X}::disassociateIncoming()", sever, "Base::disassociateIncoming();",
                 uses_meta=any(_kind(p) == "D" for p in disassociate_incoming(c)))

    convert = []
    for p in convert_references(c):
        k = _kind(p)
        if k == "A":
            convert.append(f"detail::convertSingleToProxy(*this, {f(p)}, convert, id, "
                           f"{_opposite(p)});")
        elif k == "B":
            convert.append(f"detail::dropSingle({f(p)});")
        else:
            convert.append(f"detail::convertManyToProxies(*this, *{f(p)}, convert, id, "
                           f"{_opposite(p)});")
    out += _body(f"void {X}::convertReferencesToProxies(bool convert, "
                 f"{TQK}::optional<{TQK}::ProxyId>& id)", convert,
                 "Base::convertReferencesToProxies(convert, id);",
                 uses_meta=any(_kind(p) in "AD" for p in convert_references(c)))

    raw = []
    for p in disassociate_all(c):
        if _kind(p) in "ABC":
            raw.append(f"detail::dropSingle({f(p)});")
        else:
            raw.append(f"detail::clearRaw(*this, {f(p)}.get());")
    out += _body(f"void {X}::basicDisassociateAll()", raw, "Base::basicDisassociateAll();")
    return out
