# Doxygen input filter: puts the rows of the entry-point list in place of its
# #include, so that the declarations they expand to are documented where
# visa.h makes them. The source files themselves are left as they are.
/^#include "platform\/visa_entry_points\.def"/ {
    while ((getline row < "platform/visa_entry_points.def") > 0) print row
    next
}
{ print }
