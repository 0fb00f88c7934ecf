/*
 * Computes the validation value of a whole section tree by feeding names, keys and value texts to
 * one ValidationState. Each section comes before its children and siblings keep their order, so
 * reordering sections or values generally changes the result.
 */
#include <Zor/Crypt.h>

#include <Zor/Section.h>
#include <Zor/String.h>

#include <utility>
#include <vector>

namespace Zor
{

uint64_t Crypt::getValidationValue(const Section& In_Section)
{
    ValidationState state(*this);
    // Depth first without recursion: a deep tree cannot exhaust the stack.
    std::vector<std::pair<const Section*, unsigned int>> pending;
    // The root's own name and values are added here because the loop below only adds children.
    pending.emplace_back(&In_Section, 0u);
    state.add(In_Section.getSectionName());
    for (unsigned int i = 0; i < In_Section.getValueCount(); ++i)
    {
        state.add(In_Section.getValue(i).getKey());
        state.add(In_Section.getValue(i).getString());
    }
    while (!pending.empty())
    {
        // These references point into the vector and must not be used after the emplace_back
        // below, which may move its elements.
        auto& [section, next] = pending.back();
        if (next >= section->getSectionCount())
        {
            pending.pop_back();
            continue;
        }
        // The stored index advances before the child is pushed, so the parent resumes with the
        // next sibling once the child is popped.
        const Section& child = section->getSection(next++);
        state.add(child.getSectionName());
        for (unsigned int i = 0; i < child.getValueCount(); ++i)
        {
            state.add(child.getValue(i).getKey());
            state.add(child.getValue(i).getString());
        }
        pending.emplace_back(&child, 0u);
    }
    return state.finish();
}

String Crypt::getValidationKey(const Section& In_Section)
{
    return toBase32(getValidationValue(In_Section));
}

} // namespace Zor
