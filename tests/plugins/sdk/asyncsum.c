/* asyncsum: reads the file its argument names through the asynchronous file ring, in 4 KB
 * blocks, and posts the byte count and an FNV-1a checksum. The last block is read by a request
 * that is not waited for; closing the file waits for it. Built against an installed prefix. */
#include <qib/qib.h>

#include <string.h>

typedef struct asyncsum {
    t_object ob;
} t_asyncsum;

static t_messlist *asyncsum_class;

typedef struct tail {
    uint32_t *hash;
    int done;
} t_tail;

static uint32_t fnv(uint32_t h, const unsigned char *p, long n)
{
    for (long i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

static void tail_done(t_asyncfile_params *p)
{
    t_tail *t = (t_tail *)p->arg;
    if (p->result == 0 || p->result == -39)
        *t->hash = fnv(*t->hash, (const unsigned char *)p->buf, p->actualcount);
    t->done = 1;
}

static void asyncsum_read(t_symbol *name)
{
    char found[256];
    short path = 0;
    t_fourcc type = 0;
    t_asyncfile *f = NULL;
    strncpy(found, name->s_name, sizeof(found) - 1);
    found[sizeof(found) - 1] = 0;
    if (locatefile_extended(found, &path, &type, NULL, 0)) {
        post("asyncsum: %s not found", name->s_name);
        return;
    }
    if (asyncfile_create(found, path, 1, 0, &f, 0)) {
        post("asyncsum: %s could not be opened", found);
        asyncfile_close(f);
        return;
    }
    int64_t eof = 0;
    asyncfile_geteof(f, &eof);
    static unsigned char block[4096], last[4096];
    uint32_t hash = 2166136261u;
    int64_t at = 0;
    t_asyncfile_params *p = asyncfile_params_new();
    for (; eof - at > (int64_t)sizeof(block); at += sizeof(block)) {
        asyncfile_params_default(p);
        p->file = f;
        p->flags = ASYNCFILE_WAIT;
        p->buf = block;
        p->requestcount = sizeof(block);
        p->position = at;
        if (asyncfile_read(p) || p->result)
            break;
        hash = fnv(hash, block, p->actualcount);
    }
    t_tail tail = {&hash, 0};
    asyncfile_params_default(p);
    p->file = f;
    p->buf = last;
    p->requestcount = (int32_t)(eof - at);
    p->position = at;
    p->callback = asyncfile_callback_new(tail_done);
    p->arg = &tail;
    if (asyncfile_read(p) == 0) {
        asyncfile_close(f); /* after the tail's callback */
    } else {
        asyncfile_close(f);
        tail.done = -1;
    }
    asyncfile_params_free(p);
    post("asyncsum: %lld bytes, checksum %08lx, tail %d", (long long)eof, (unsigned long)hash, tail.done);
}

static void *asyncsum_new(t_symbol *name)
{
    t_asyncsum *x = (t_asyncsum *)newobject(asyncsum_class);
    if (x && name && name->s_name[0])
        asyncsum_read(name);
    return x;
}

QIB_EXT_MAIN()
{
    setup(&asyncsum_class, (method)asyncsum_new, 0L, (long)sizeof(t_asyncsum), 0L, A_DEFSYM, 0);
}
