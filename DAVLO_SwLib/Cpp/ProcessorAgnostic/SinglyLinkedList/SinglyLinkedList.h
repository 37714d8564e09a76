#pragma once
// An intrusive singly linked list that never allocates: a link carries its own next pointer, so a
// link sits in at most one list at a time, and a non-null next marks it as linked.
//
// The list does not own its links. Misuse (adding a link that is already linked, a list that has
// no last link, 65535 links) is a programming error: it prints "ASSERT: <operation>, <line>" and
// aborts. Not thread-safe: users serialise access.

#include <cstdint>

typedef uint16_t sllIndex;

class SinglyLinkedList {
public:
    class SingleLink {
    public:
        SingleLink() = default;
        virtual ~SingleLink() = default;
        SingleLink(const SingleLink&) = delete;
        SingleLink& operator=(const SingleLink&) = delete;

        SingleLink* m_pNext = nullptr;
    };

    static constexpr sllIndex s_invalidIndex = 65535;

    SinglyLinkedList() = default;
    // Leaves the links as they are: the list does not own them.
    virtual ~SinglyLinkedList() = default;
    SinglyLinkedList(const SinglyLinkedList&) = delete;
    SinglyLinkedList& operator=(const SinglyLinkedList&) = delete;

    virtual void Prepend(SingleLink& link);
    virtual void Append(SingleLink& link);
    // False, and nothing changed, when afterLink is not in this list.
    virtual bool AppendAfter(SingleLink& linkToInsert, SingleLink& afterLink);
    virtual SingleLink* RemoveFirst();
    virtual SingleLink* RemoveLast();
    // Null when the link is not in this list.
    virtual SingleLink* Remove(SingleLink& link);
    virtual SingleLink* First() const;
    virtual SingleLink* Next(const SingleLink& link) const;
    virtual SingleLink* Last() const;
    // Position from 0, or s_invalidIndex when the link is not in this list.
    virtual sllIndex IndexOf(const SingleLink& link) const;
    virtual sllIndex Count() const;
    // Every link leaves the list with a null next.
    virtual void Clear();

    // The walk behind Append, AppendAfter, Last, IndexOf and Count: stops at position stopIndex or
    // at pStopLink, whichever comes first (stopIndex s_invalidIndex without a stop link: the last
    // link). False when the list is empty or the walk runs off the end.
    bool Iterate(sllIndex stopIndex, const SingleLink* pStopLink, sllIndex* pStoppedIndex,
                 SingleLink** ppStoppedLink) const;

private:
    SingleLink* m_pHead = nullptr;
};
