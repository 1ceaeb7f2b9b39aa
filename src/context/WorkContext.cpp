/*
 * Formats a context as one line; filling all markers in one call keeps a %2 inside a title
 * literal.
 */
#include "context/WorkContext.h"

namespace blumo {

QString describe(const WorkContext& context)
{
    return QStringLiteral("app: %1  bundle: %2  window: %3").arg(context.app, context.bundleID, context.window);
}

} // namespace blumo
