// Clocks and their time-ordered lists.
//
// A list is a binary heap ordered by due time and then by the order of setting, so clocks due
// at the same time run in the order they were set, and setting or unsetting one of many
// thousands of pending clocks costs O(log n) without allocating (the heap grows only past its
// largest size so far). Lists are changed inside the clock region with the lockout flag set.
#pragma once

#include <cstdint>
#include <vector>

#include <qib/qib_flow.h>

struct clock {
    t_tinyobject c_ob;
    struct clock *c_next; // for clocks waiting on a named clock source
    void *c_arg;
    method c_fn;
    long c_when;       // always 0: times are the doubles below
    t_ptr_int c_list;  // -1 unset, 0 set in a time list, else the clock source holding it
    double cf_runtime; // when it becomes due
    double cf_when;    // its set time, the scheduler time while it runs
    t_scheduler *c_scheduler;
    t_object *c_owner;
    // Position in its heap and order of setting.
    std::uint64_t c_seq;
    long c_heapidx;
};

namespace qib {

class ClockList {
public:
    void insert(t_clock *c);
    void remove(t_clock *c);
    t_clock *top() const { return heap_.empty() ? nullptr : heap_.front(); }
    t_clock *pop();
    bool empty() const { return heap_.empty(); }
    std::size_t size() const { return heap_.size(); }
    // Unlinks every clock for which pred is true; answers them in due order.
    template <class Pred> std::vector<t_clock *> remove_if(Pred pred)
    {
        std::vector<t_clock *> out;
        for (t_clock *c : heap_)
            if (pred(c))
                out.push_back(c);
        for (t_clock *c : out)
            remove(c);
        return out;
    }
    std::vector<t_clock *> sorted() const;
    std::vector<t_clock *> clear();

private:
    static bool before(const t_clock *a, const t_clock *b)
    {
        return a->cf_runtime < b->cf_runtime || (a->cf_runtime == b->cf_runtime && a->c_seq < b->c_seq);
    }
    void up(std::size_t i);
    void down(std::size_t i);
    void place(std::size_t i, t_clock *c)
    {
        heap_[i] = c;
        c->c_heapidx = static_cast<long>(i);
    }
    std::vector<t_clock *> heap_;
};

} // namespace qib

struct _scheduler {
    t_tinyobject s_ob;
    qib::ClockList *s_clkset;
    double s_time;
    t_scheduler *s_prev;
};

namespace qib {

// The global list and time.
ClockList &global_clocks();
double sched_time();
void sched_settime_value(double t);
t_scheduler *current_scheduler();
// Unsets every clock owned by owner in every list.
void clocks_purge(void *owner);
void clock_init();
bool is_clock(const void *x);

} // namespace qib
