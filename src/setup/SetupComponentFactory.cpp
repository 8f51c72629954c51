#include "setup/SetupComponents.h"

#include <utility>

// The components of a setup that other parts of the program provide are
// created through the factory the program installs; while one of them is not
// installed its slot stays empty.

namespace setup {

namespace {

ComponentFactory& current()
{
    static ComponentFactory factory;
    return factory;
}

TcgDisplayHook& tcgDisplayHook()
{
    static TcgDisplayHook hook;
    return hook;
}

} // namespace

const ComponentFactory& GetComponentFactory()
{
    return current();
}

ComponentFactory SetComponentFactory(ComponentFactory factory)
{
    return std::exchange(current(), std::move(factory));
}

TcgDisplayHook SetTcgDisplayHook(TcgDisplayHook hook)
{
    return std::exchange(tcgDisplayHook(), std::move(hook));
}

void EnsureTcgDisplay(CAScanPainter* painter)
{
    if (painter && tcgDisplayHook())
        tcgDisplayHook()(painter);
}

} // namespace setup
