/*
 * Tests SinglyLinkedList, which chains links owned by the caller through their own m_pNext instead
 * of allocating nodes. The tests build lists from a fixed set of links, compare the order by
 * address, and check that links taken out have a null m_pNext. Adding a link that is already
 * chained stops the program, so that case runs as death tests.
 */
#include "SinglyLinkedList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace {

using Link = SinglyLinkedList::SingleLink;

// The tests use foreign as the link that is not a member of the list under test.
struct Links {
    Link a, b, c, foreign;
};

// Walks by First and Next until null, so comparing the result checks both the order and the end of
// the chain.
std::vector<Link*> contents(const SinglyLinkedList& list) {
    std::vector<Link*> out;
    for (Link* link = list.First(); link != nullptr; link = list.Next(*link)) {
        out.push_back(link);
    }
    return out;
}

TEST(SinglyLinkedList, BuildsInOrderAndReportsPositions) {
    // Declared before the list, so the links outlive the list that points at them.
    Links l;
    SinglyLinkedList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.RemoveFirst(), nullptr);
    EXPECT_EQ(list.RemoveLast(), nullptr);

    list.Append(l.b);
    list.Prepend(l.a);
    list.Append(l.c);
    EXPECT_EQ(contents(list), (std::vector<Link*>{&l.a, &l.b, &l.c}));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Last(), &l.c);
    EXPECT_EQ(list.IndexOf(l.a), 0);
    EXPECT_EQ(list.IndexOf(l.c), 2);
    EXPECT_EQ(list.IndexOf(l.foreign), SinglyLinkedList::s_invalidIndex);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(l.a.m_pNext, nullptr);
    EXPECT_EQ(l.b.m_pNext, nullptr);
}

TEST(SinglyLinkedList, AppendAfterOnlyInsertsAfterAMember) {
    Links l;
    SinglyLinkedList list;
    SinglyLinkedList other;
    list.Append(l.a);
    list.Append(l.c);
    other.Append(l.foreign);

    // The new link comes first, the member to insert after second. Here foreign belongs to another
    // list, so the call is refused and l.b stays free for the next insertion.
    EXPECT_FALSE(list.AppendAfter(l.b, l.foreign));
    EXPECT_EQ(contents(list), (std::vector<Link*>{&l.a, &l.c}));
    EXPECT_EQ(l.b.m_pNext, nullptr);

    EXPECT_TRUE(list.AppendAfter(l.b, l.a));
    EXPECT_EQ(contents(list), (std::vector<Link*>{&l.a, &l.b, &l.c}));
}

TEST(SinglyLinkedList, RemovalsUnlinkTheRemovedLink) {
    Links l;
    SinglyLinkedList list;
    list.Append(l.a);
    // The sole link is both first and last, so removing it must also reset the head.
    EXPECT_EQ(list.RemoveLast(), &l.a);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Count(), 0);

    list.Append(l.a);
    list.Append(l.b);
    list.Append(l.c);
    EXPECT_EQ(list.Remove(l.foreign), nullptr);
    EXPECT_EQ(list.Remove(l.b), &l.b);
    EXPECT_EQ(l.b.m_pNext, nullptr);
    EXPECT_EQ(contents(list), (std::vector<Link*>{&l.a, &l.c}));
    EXPECT_EQ(list.RemoveLast(), &l.c);
    // Removing the last link must also cut its predecessor's pointer to it.
    EXPECT_EQ(l.a.m_pNext, nullptr);
    EXPECT_EQ(list.RemoveFirst(), &l.a);
    EXPECT_EQ(list.Count(), 0);
}

TEST(SinglyLinkedListDeathTest, AddingALinkedLinkStopsTheProgram) {
    Links l;
    SinglyLinkedList list;
    list.Append(l.a);
    list.Append(l.b);
    // The assertion prints on standard output; the death test reads standard error.
    EXPECT_DEATH((dup2(2, 1), list.Append(l.a)), "ASSERT: SinglyLinkedList::Append, [0-9]+");
    // The dup2 runs in the death test's child process, so the parent's standard output is not
    // redirected.
    EXPECT_DEATH((dup2(2, 1), list.Prepend(l.a)), "ASSERT: SinglyLinkedList::Prepend, [0-9]+");
    EXPECT_DEATH((dup2(2, 1), list.AppendAfter(l.a, l.b)), "ASSERT: SinglyLinkedList::AppendAfter, [0-9]+");
}

}  // namespace
