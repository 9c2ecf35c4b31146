// The descriptor tables belong to the importers and the exporters, above this library.
// These empty stand-ins let a program that links the model without them still link;
// the translators' own tables replace them wherever they are linked.
#include "BEngineImp.h"
#include "BTranslator.h"

__attribute__((weak)) XDescTable importDescTable[] = {{nullptr, nullptr, nullptr}};
__attribute__((weak)) XDescTable exportDescTable[] = {{nullptr, nullptr, nullptr}};
