/*
 * Implements the list by relinking next pointers from a single head, so work at the front takes
 * constant time, while reaching the tail, a given link or a position means walking from the head.
 * Iterate is the shared walk for appending, inserting after a link, indexing and counting;
 * RemoveLast and Remove walk by themselves because they also need the link before. Removal clears
 * the next pointer of the link it returns, since the adding methods abort on a link whose next is
 * set.
 */
#include "SinglyLinkedList.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A broken list cannot be repaired at run time; stop where the fault is visible.
[[noreturn]] void listAssert(const char* operation, int line) {
    std::printf("ASSERT: %s, %d\r\n", operation, line);
    // abort() need not flush stdio buffers, so without this the message could be lost.
    std::fflush(stdout);
    std::abort();
}

}  // namespace

// The condition is evaluated in every build, unlike assert under NDEBUG, so Append and Last can
// put the Iterate call they depend on inside it.
#define SLL_ASSERT(condition, operation)     \
    do {                                     \
        if (!(condition)) {                  \
            listAssert(operation, __LINE__); \
        }                                    \
    } while (0)

// Both outputs are optional and written only on success. With links A, B, C, stopIndex 1 yields B
// and 1, while stopIndex 5 runs off the end and returns false.
bool SinglyLinkedList::Iterate(sllIndex stopIndex, const SingleLink* pStopLink, sllIndex* pStoppedIndex,
                               SingleLink** ppStoppedLink) const {
    if (m_pHead == nullptr) {
        return false;
    }
    SingleLink* link = m_pHead;
    sllIndex index = 0;
    const bool toLast = stopIndex == s_invalidIndex && pStopLink == nullptr;
    while (true) {
        if (toLast) {
            if (link->m_pNext == nullptr) {
                break;
            }
        } else if (index == stopIndex || link == pStopLink) {
            break;
        }
        link = link->m_pNext;
        if (link == nullptr) {
            return false;
        }
        ++index;
        // 65535 is the marker for "no position", so a real index must not reach it. The check also
        // ends a walk round a list that loops back on itself.
        SLL_ASSERT(index != s_invalidIndex, "SinglyLinkedList::Iterate");
    }
    if (pStoppedIndex != nullptr) {
        *pStoppedIndex = index;
    }
    if (ppStoppedLink != nullptr) {
        *ppStoppedLink = link;
    }
    return true;
}

void SinglyLinkedList::Prepend(SingleLink& link) {
    SLL_ASSERT(link.m_pNext == nullptr, "SinglyLinkedList::Prepend");
    link.m_pNext = m_pHead;
    m_pHead = &link;
}

void SinglyLinkedList::Append(SingleLink& link) {
    SLL_ASSERT(link.m_pNext == nullptr, "SinglyLinkedList::Append");
    if (m_pHead == nullptr) {
        m_pHead = &link;
        return;
    }
    SingleLink* last = nullptr;
    SLL_ASSERT(Iterate(s_invalidIndex, nullptr, nullptr, &last), "SinglyLinkedList::Append");
    last->m_pNext = &link;
}

bool SinglyLinkedList::AppendAfter(SingleLink& linkToInsert, SingleLink& afterLink) {
    SLL_ASSERT(linkToInsert.m_pNext == nullptr, "SinglyLinkedList::AppendAfter");
    SingleLink* found = nullptr;
    if (!Iterate(s_invalidIndex, &afterLink, nullptr, &found) || found != &afterLink) {
        return false;
    }
    // The new link takes over the rest of the list first; in the other order everything behind
    // afterLink would be lost.
    linkToInsert.m_pNext = afterLink.m_pNext;
    afterLink.m_pNext = &linkToInsert;
    return true;
}

SinglyLinkedList::SingleLink* SinglyLinkedList::RemoveFirst() {
    SingleLink* first = m_pHead;
    if (first != nullptr) {
        m_pHead = first->m_pNext;
        first->m_pNext = nullptr;
    }
    return first;
}

SinglyLinkedList::SingleLink* SinglyLinkedList::RemoveLast() {
    if (m_pHead == nullptr) {
        return nullptr;
    }
    SingleLink* previous = nullptr;
    SingleLink* link = m_pHead;
    while (link->m_pNext != nullptr) {
        previous = link;
        link = link->m_pNext;
    }
    // No previous link means the list held a single link, so it is now empty.
    if (previous == nullptr) {
        m_pHead = nullptr;
    } else {
        previous->m_pNext = nullptr;
    }
    return link;
}

SinglyLinkedList::SingleLink* SinglyLinkedList::Remove(SingleLink& link) {
    SingleLink* previous = nullptr;
    for (SingleLink* current = m_pHead; current != nullptr; previous = current, current = current->m_pNext) {
        if (current != &link) {
            continue;
        }
        // The head has no link before it, so m_pHead itself moves on. Otherwise the previous link
        // skips the removed one: taking B from A, B, C makes A point to C.
        if (previous == nullptr) {
            m_pHead = current->m_pNext;
        } else {
            previous->m_pNext = current->m_pNext;
        }
        current->m_pNext = nullptr;
        return current;
    }
    return nullptr;
}

SinglyLinkedList::SingleLink* SinglyLinkedList::First() const { return m_pHead; }

SinglyLinkedList::SingleLink* SinglyLinkedList::Next(const SingleLink& link) const { return link.m_pNext; }

SinglyLinkedList::SingleLink* SinglyLinkedList::Last() const {
    if (m_pHead == nullptr) {
        return nullptr;
    }
    SingleLink* last = nullptr;
    SLL_ASSERT(Iterate(s_invalidIndex, nullptr, nullptr, &last), "SinglyLinkedList::Last");
    return last;
}

sllIndex SinglyLinkedList::IndexOf(const SingleLink& link) const {
    sllIndex index = s_invalidIndex;
    SingleLink* found = nullptr;
    if (!Iterate(s_invalidIndex, &link, &index, &found) || found != &link) {
        return s_invalidIndex;
    }
    return index;
}

sllIndex SinglyLinkedList::Count() const {
    sllIndex lastIndex = 0;
    if (!Iterate(s_invalidIndex, nullptr, &lastIndex, nullptr)) {
        return 0;
    }
    // A last index of 65533 gives a count of 65534, the largest allowed; 65534 would give 65535,
    // the invalid marker, and aborts.
    SLL_ASSERT(lastIndex + 1 < s_invalidIndex, "SinglyLinkedList::Count");
    return static_cast<sllIndex>(lastIndex + 1);
}

void SinglyLinkedList::Clear() {
    // Unlinks one by one instead of just dropping the head, so that each link can be added to a
    // list again.
    while (RemoveFirst() != nullptr) {
    }
}
