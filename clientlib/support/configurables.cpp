/*
 * Keeps a global table of named 32-bit settings, ended by a sentinel entry. Each entry has a
 * current value, bounds, a rounding step, a unit for the k and m suffixes, and the value it held
 * before it was first set. The entries before DebugCategoryCount double as debug categories: each
 * thread may hold its own level in t_levels, and ConfigValue lets that level win when it is
 * higher. ApplySettingText is the entry point: a text without '=' sets every debug category to one
 * number; otherwise each comma-separated name=value item is matched by exact name, then parsed,
 * clamped, rounded and stored. Applied changes switch stdout to unbuffered output, once per
 * process.
 */
#include "clientlib/support/configurables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace clientlib {

// name, isSet, value, minimum, maximum, step, unit, firstValue
ConfigEntry Configurables[ConfigurableCount + 1] = {
    {"db", 0, -1, -1, 10, 1, 1, -1},
    {"diff", 0, -1, -1, 10, 1, 1, -1},
    {"dm", 0, -1, -1, 10, 1, 1, -1},
    {"dmc", 0, -1, -1, 10, 1, 1, -1},
    {"ftp", 0, -1, -1, 10, 1, 1, -1},
    {"handle", 0, -1, -1, 10, 1, 1, -1},
    {"lbr", 0, -1, -1, 10, 1, 1, -1},
    {"map", 0, -1, -1, 10, 1, 1, -1},
    {"net", 0, -1, -1, 10, 1, 1, -1},
    {"options", 0, -1, -1, 10, 1, 1, -1},
    {"peek", 0, -1, -1, 10, 1, 1, -1},
    {"rcs", 0, -1, -1, 10, 1, 1, -1},
    {"records", 0, -1, -1, 10, 1, 1, -1},
    {"rpc", 0, -1, -1, 10, 1, 1, -1},
    {"server", 0, -1, -1, 10, 1, 1, -1},
    {"spec", 0, -1, -1, 10, 1, 1, -1},
    {"track", 0, -1, -1, 10, 1, 1, -1},
    {"ob", 0, -1, -1, 10, 1, 1, -1},
    {"viewgen", 0, -1, -1, 10, 1, 1, -1},
    {"rpl", 0, -1, -1, 10, 1, 1, -1},
    {"ssl", 0, -1, -1, 10, 1, 1, -1},
    {"time", 0, -1, -1, 10, 1, 1, -1},
    {"cluster", 0, -1, -1, 10, 1, 1, -1},
    {"zk", 0, -1, -1, 10, 1, 1, -1},
    {"ldap", 0, -1, -1, 10, 1, 1, -1},
    {"dvcs", 0, -1, -1, 10, 1, 1, -1},
    {"graph", 0, -1, -1, 10, 1, 1, -1},
    {"gconn", 0, -1, -1, 10, 1, 1, -1},
    {"cluster.journal.shared", 0, 0, 0, 2147483647, 1, 1, 0},
    {"db.isalive", 0, 0, 0, 2147483647, 1, 1, 0},
    {"db.jnlack.shared", 0, 0, 0, 2147483647, 1, 1, 0},
    {"db.monitor.interval", 0, 0, 0, 2147483647, 1, 1, 0},
    {"db.monitor.shared", 0, 0, 0, 2147483647, 1, 1, 0},
    {"db.page.migrate", 0, 0, 0, 2147483647, 1, 1, 0},
    {"db.peeking", 0, 0, 0, 2147483647, 1, 1, 0},
    {"db.peeking.usemaxlock", 0, 0, 0, 2147483647, 1, 1, 0},
    {"db.reorg.disable", 0, 0, 0, 2147483647, 1, 1, 0},
    {"db.reorg.misorder", 0, 0, 0, 2147483647, 1, 1, 0},
    {"db.reorg.occup", 0, 0, 0, 2147483647, 1, 1, 0},
    {"db.trylock", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dbarray.putcheck", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dbarray.reserve", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dbjournal.bufsize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dbjournal.wordsize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dbopen.cache", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dbopen.cache.wide", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dbopen.freepct", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dbopen.mismatch.delay", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dbopen.nofsync", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dbopen.pagesize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dbopen.retry", 0, 0, 0, 2147483647, 1, 1, 0},
    {"diff.binary.rcs", 0, 0, 0, 2147483647, 1, 1, 0},
    {"diff.slimit1", 0, 10000000, 10000, 2147483647, 1, 1000, 10000000},
    {"diff.slimit2", 0, 100000000, 10000, 2147483647, 1, 1000, 100000000},
    {"diff.sthresh", 0, 50000, 1000, 2147483647, 1, 1000, 50000},
    {"dm.annotate.maxsize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.batch.domains", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.changes.thresh1", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.changes.thresh2", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.changeview.openable", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.copy.movewarn", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.domain.accessupdate", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.domain.accessforce", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.flushforce", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.flushtry", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.fstat.maxcontent", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.graph.enabled", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.grep.maxlinelength", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.grep.maxrevs", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.grep.maxcontext", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.info.hide", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.integ.engine", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.integ.maxact", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.integ.tweaks", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.integ.undo", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.isalive", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.keys.hide", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.maxkey", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.password.minlength", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.protects.allow.admin", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.protects.hide", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.proxy.protects", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.quick.clients", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.quick.domains", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.quick.have", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.quick.integ", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.quick.resolve", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.quick.rev", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.quick.working", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.repo.noautocreate", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.resolve.attrib", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.revcx.thresh1", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.revcx.thresh2", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.rotatelogwithjnl", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.shelve.accessupdate", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.shelve.maxfiles", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.shelve.maxsize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.shelve.promote", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.status.matchlines", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.status.matchsize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.subprotects.grant.admin", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.user.accessupdate", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.user.accessforce", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.user.allowselfupdate", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.user.insecurelogin", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.user.loginattempts", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.user.noautocreate", 0, 0, 0, 2147483647, 1, 1, 0},
    {"dm.user.resetpassword", 0, 0, 0, 2147483647, 1, 1, 0},
    {"filesys.binaryscan", 0, 65536, 0, 2147483647, 1, 1024, 65536},
    {"filesys.bufsize", 0, 4096, 4096, 10485760, 1, 1024, 4096},
    {"filesys.cachehint", 0, 0, 0, 2147483647, 1, 1, 0},
    {"filesys.checklinks", 0, 0, 0, 2147483647, 1, 1, 0},
    {"filesys.detectunicode", 0, 1, 0, 1, 1, 1, 1},
    {"filesys.detectutf8", 0, 2, 0, 2, 1, 1, 2},
    {"filesys.lockdelay", 0, 300, 1, 2147483647, 1, 1, 300},
    {"filesys.locktry", 0, 100, 1, 2147483647, 1, 1, 100},
    {"filesys.maketmp", 0, 10, 1, 2147483647, 1, 1000, 10},
    {"filesys.maxmap", 0, 0, 0, 2147483647, 1, 1, 0},
    {"filesys.maxsymlink", 0, 0, 0, 2147483647, 1, 1, 0},
    {"filesys.maxtmp", 0, 1000000, 1, 2147483647, 1, 1000, 1000000},
    {"filesys.utf8bom", 0, 1, 0, 2, 1, 1, 1},
    {"filesys.extendlowmark", 0, 0, 0, 2147483647, 1, 1, 0},
    {"filesys.windows.lfn", 0, 1, 0, 10, 1, 1, 1},
    {"filesys.client.nullsync", 0, 0, 0, 1, 1, 1, 0},
    {"index.domain.owner", 0, 0, 0, 2147483647, 1, 1, 0},
    {"lbr.autocompress", 0, 0, 0, 2147483647, 1, 1, 0},
    {"lbr.bufsize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"lbr.fabricate", 0, 0, 0, 2147483647, 1, 1, 0},
    {"lbr.proxy.case", 0, 0, 0, 2147483647, 1, 1, 0},
    {"lbr.rcs.existcheck", 0, 0, 0, 2147483647, 1, 1, 0},
    {"lbr.rcs.maxlen", 0, 0, 0, 2147483647, 1, 1, 0},
    {"lbr.replica.notransfer", 0, 0, 0, 2147483647, 1, 1, 0},
    {"lbr.retry.max", 0, 0, 0, 2147483647, 1, 1, 0},
    {"lbr.stat.interval", 0, 0, 0, 2147483647, 1, 1, 0},
    {"lbr.verify.in", 0, 0, 0, 2147483647, 1, 1, 0},
    {"lbr.verify.out", 0, 1, 0, 1, 1, 1, 1},
    {"lbr.verify.script.out", 0, 0, 0, 2147483647, 1, 1, 0},
    {"log.originhost", 0, 0, 0, 2147483647, 1, 1, 0},
    {"map.joinmax1", 0, 0, 0, 2147483647, 1, 1, 0},
    {"map.joinmax2", 0, 0, 0, 2147483647, 1, 1, 0},
    {"map.maxwild", 0, 10, 1, 10, 1, 1, 10},
    {"net.autotune", 0, 0, 0, 1, 1, 1, 0},
    {"net.bufsize", 0, 4096, 1, 2147483647, 1, 1024, 4096},
    {"net.keepalive.disable", 0, 0, 0, 1, 1, 1000, 0},
    {"net.keepalive.idle", 0, 0, 0, 2147483647, 1, 1000, 0},
    {"net.keepalive.interval", 0, 0, 0, 2147483647, 1, 1000, 0},
    {"net.keepalive.count", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.maxfaultpub", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.maxwait", 0, 0, 0, 2147483647, 1, 1024, 0},
    {"net.parallel.max", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.parallel.threads", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.parallel.batch", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.parallel.batchsize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.parallel.min", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.parallel.minsize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.parallel.shelve.threads", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.parallel.shelve.batch", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.parallel.shelve.min", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.parallel.submit.threads", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.parallel.submit.batch", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.parallel.submit.min", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.parallel.sync.svrthreads", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.rcvbuflowmark", 0, 0, 0, 32768, 1, 1024, 0},
    {"net.rcvbufmaxsize", 0, 104857600, 1, 1073741824, 1, 1024, 104857600},
    {"net.rcvbufsize", 0, 1048576, 1, 2147483647, 1, 1024, 1048576},
    {"net.reuseport", 0, 0, 0, 2147483647, 1, 1, 0},
    {"net.rfc3484", 0, 0, 0, 1, 1, 1, 0},
    {"net.sendlimit", 0, 4096, 1, 2147483647, 1, 1024, 4096},
    {"net.tcpsize", 0, 524288, 1024, 268435456, 1024, 1024, 524288},
    {"net.backlog", 0, 128, 1, 65536, 1, 1024, 128},
    {"net.x3.minsize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"proxy.deliver.fix", 0, 0, 0, 2147483647, 1, 1, 0},
    {"proxy.monitor.interval", 0, 0, 0, 2147483647, 1, 1, 0},
    {"proxy.monitor.level", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rcs.maxinsert", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rcs.nofsync", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpc.durablewait", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpc.himark", 0, 2000, 2000, 2147483647, 1, 1024, 2000},
    {"rpc.lowmark", 0, 700, 700, 2147483647, 1, 1024, 700},
    {"rpc.ipaddr.mismatch", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.archive.graph", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.awaitjnl.count", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.awaitjnl.interval", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.checksum.auto", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.checksum.change", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.checksum.table", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.compress", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.counter.hook", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.jnl.batch.size", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.jnlwait.adjust", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.jnlwait.interval", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.jnlwait.max", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.journal.ack", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.journal.ack.min", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.journalcopy.location", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.labels.global", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.replay.userrp", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.verify.cache", 0, 0, 0, 2147483647, 1, 1, 0},
    {"run.move.allow", 0, 0, 0, 2147483647, 1, 1, 0},
    {"run.obliterate.allow", 0, 0, 0, 2147483647, 1, 1, 0},
    {"run.prune.allow", 0, 0, 0, 2147483647, 1, 1, 0},
    {"run.unzip.user.allow", 0, 0, 0, 2147483647, 1, 1, 0},
    {"run.users.authorize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"server.commandlimits", 0, 0, 0, 2147483647, 1, 1, 0},
    {"server.filecharset", 0, 0, 0, 2147483647, 1, 1, 0},
    {"server.locks.archive", 0, 0, 0, 2147483647, 1, 1, 0},
    {"server.locks.sync", 0, 0, 0, 2147483647, 1, 1, 0},
    {"server.locks.global", 0, 0, 0, 2147483647, 1, 1, 0},
    {"server.allowfetch", 0, 0, 0, 2147483647, 1, 1, 0},
    {"server.allowpush", 0, 0, 0, 2147483647, 1, 1, 0},
    {"server.allowremotelocking", 0, 0, 0, 2147483647, 1, 1, 0},
    {"server.allowrewrite", 0, 0, 0, 2147483647, 1, 1, 0},
    {"server.global.client.views", 0, 0, 0, 2147483647, 1, 1, 0},
    {"server.maxcommands", 0, 0, 0, 2147483647, 1, 1, 0},
    {"filetype.bypasslock", 0, 0, 0, 2147483647, 1, 1, 0},
    {"filetype.maxtextsize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"spec.hashbuckets", 0, 0, 0, 2147483647, 1, 1, 0},
    {"spec.custom", 0, 0, 0, 2147483647, 1, 1, 0},
    {"streamview.dots.low", 0, 0, 0, 2147483647, 1, 1, 0},
    {"streamview.sort.remap", 0, 0, 0, 2147483647, 1, 1, 0},
    {"submit.collision.check", 0, 0, 0, 2147483647, 1, 1, 0},
    {"submit.forcenoretransfer", 0, 0, 0, 2147483647, 1, 1, 0},
    {"submit.noretransfer", 0, 0, 0, 2147483647, 1, 1, 0},
    {"submit.unlocklocked", 0, 0, 0, 2147483647, 1, 1, 0},
    {"sys.memory.poolfree", 0, 0, 0, 2147483647, 1, 1, 0},
    {"sys.memory.procfree", 0, 0, 0, 2147483647, 1, 1, 0},
    {"sys.memory.poolgrowinc", 0, 0, 0, 2147483647, 1, 1, 0},
    {"sys.memory.procgrowinc", 0, 0, 0, 2147483647, 1, 1, 0},
    {"sys.memory.subpools", 0, 0, 0, 2147483647, 1, 1, 0},
    {"sys.memory.limit", 0, 0, 0, 2147483647, 1, 1, 0},
    {"sys.memory.debug", 0, 0, 0, 2147483647, 1, 1, 0},
    {"cmd.memory.poolfree", 0, 0, 0, 2147483647, 1, 1, 0},
    {"cmd.memory.procfree", 0, 0, 0, 2147483647, 1, 1, 0},
    {"cmd.memory.limit", 0, 0, 0, 2147483647, 1, 1, 0},
    {"cmd.memory.flushpool", 0, 0, 0, 2147483647, 1, 1, 0},
    {"cmd.memory.listpools", 0, 0, 0, 2147483647, 1, 1, 0},
    {"cmd.memory.chkpt", 0, 0, 0, 2147483647, 1, 1, 0},
    {"sys.memory.stacksize", 0, 0, 0, 2147483647, 1, 1, 0},
    {"sys.rename.max", 0, 10, 10, 2147483647, 1, 1000, 10},
    {"sys.rename.wait", 0, 1000, 50, 2147483647, 1, 1000, 1000},
    {"rpl.forward.all", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.forward.login", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.pull.position", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.pull.reload", 0, 0, 0, 2147483647, 1, 1, 0},
    {"ssl.secondary.suite", 0, 0, 0, 1, 1, 1, 0},
    {"ssl.client.timeout", 0, 30, 1, 2147483647, 1, 1, 30},
    {"ssl.tls.version.min", 0, 10, 10, 12, 1, 1, 10},
    {"ssl.tls.version.max", 0, 12, 10, 12, 1, 1, 12},
    {"triggers.io", 0, 0, 0, 2147483647, 1, 1, 0},
    {"istat.mimic.ichanges", 0, 0, 0, 2147483647, 1, 1, 0},
    {"info.vzauth.usercheck", 0, 0, 0, 2147483647, 1, 1, 0},
    {"auth.autologinprompt", 0, 0, 0, 2147483647, 1, 1, 0},
    {"rpl.submit.nocopy", 0, 0, 0, 2147483647, 1, 1, 0},
    {"auth.2fa.persist", 0, 0, 0, 2147483647, 1, 1, 0},
    {"auth.tickets.nounlocked", 0, 0, 0, 2147483647, 1, 1, 0},
    {nullptr, 0, 0, 0, 0, 1, 1, 0},
};

namespace {

// This thread's own level for each debug category; -1 means none, so the table's value applies.
// Because the array is thread_local, a level set on one thread never changes what ConfigValue
// returns on another.
thread_local int32_t t_levels[DebugCategoryCount] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

// Guards the one-time switch of stdout to unbuffered mode.
std::once_flag g_unbuffered;

// Trace output must appear at once: flush what is pending, then stop buffering. setvbuf is
// only well defined before other output, hence the flush, and it is done once.
void UnbufferStandardOutput() {
    std::call_once(g_unbuffered, [] {
        std::fflush(stdout);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    });
}

// Multiplies, saturating on overflow to the sign of the true product: 2^62 * 4 gives INT64_MAX and
// 2^62 * -4 gives INT64_MIN. A huge suffixed value is then brought down by the entry's maximum
// instead of wrapping.
int64_t SaturatingMultiply(int64_t value, int64_t factor) {
    int64_t result;
    if (__builtin_mul_overflow(value, factor, &result))
        return (value < 0) != (factor < 0) ? INT64_MIN : INT64_MAX;
    return result;
}

// Parses "[-]digits[k][m]" from [p, end) for the entry, then bounds and rounds.
int32_t ParseValue(const char *p, const char *end, const ConfigEntry &entry) {
    // A single leading '-' is taken. Any other character before the digits stops the digit loop at
    // once, so such text reads as 0.
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    int64_t value = 0;
    // Digits accumulate until the first non-digit. Once another digit would pass INT64_MAX, the
    // value sticks there and the later clamp brings it back into range. Characters after the
    // digits other than the suffixes are ignored.
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        int digit = *p - '0';
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    // Negating INT64_MAX gives -INT64_MAX, which is representable, so the sign change cannot
    // overflow.
    if (negative) value = -value;
    // k multiplies by the entry's unit once: "4k" on net.bufsize (unit 1024) gives 4096, while on
    // an entry with unit 1 it stays 4.
    if (p < end && (*p == 'k' || *p == 'K')) {
        value = SaturatingMultiply(value, entry.unit);
        ++p;
    }
    // m multiplies by the unit twice, after an optional k. So "2m" with unit 1024 gives 2097152,
    // and "1km" gives 1024 cubed before clamping. The m is not consumed, as nothing is read after
    // it.
    if (p < end && (*p == 'm' || *p == 'M'))
        value = SaturatingMultiply(SaturatingMultiply(value, entry.unit), entry.unit);
    // Clamping comes after the suffixes, so an empty or digitless value (0) becomes the minimum
    // when that is above 0, such as 1000 for diff.sthresh.
    if (value < entry.minimum) value = entry.minimum;
    if (value > entry.maximum) value = entry.maximum;
    // A step of 0 or less is treated as 1, that is, no rounding.
    int64_t step = entry.step > 1 ? entry.step : 1;
    // Rounds up to a multiple of the step: with net.tcpsize (step 1024, minimum 1024), "1500"
    // becomes 2048. A negative value such as -3 with step 2 has remainder -1 and moves up to -2.
    // If rounding passes the maximum, whole steps come back off: maximum 10, step 4 and value 10
    // give 12, then 8.
    if (step > 1) {
        int64_t remainder = value % step;
        if (remainder > 0) value += step - remainder;
        else if (remainder < 0) value -= remainder;  // towards zero is upwards here
        // A maximum that is not a multiple of the step would be passed: stay below it.
        while (value > entry.maximum) value -= step;
    }
    return static_cast<int32_t>(value);
}

// Applies one "name=value" or bare "name" item spanning [item, end). end need not point at a
// terminator, so the '=' is found with memchr and names are compared by length.
void ApplyItem(const char *item, const char *end) {
    const char *equals = static_cast<const char *>(std::memchr(item, '=', static_cast<size_t>(end - item)));
    const char *nameEnd = equals ? equals : end;
    size_t nameLength = static_cast<size_t>(nameEnd - item);
    // Linear search over the real entries with an exact-length match, so "db" never matches
    // "db.isalive"; a name matching no entry changes nothing and is skipped without notice. Only
    // the first match is applied.
    for (int i = 0; i < ConfigurableCount; ++i) {
        ConfigEntry &entry = Configurables[i];
        if (std::strlen(entry.name) != nameLength || std::memcmp(entry.name, item, nameLength) != 0)
            continue;
        // A bare name parses an empty value, which is 0 before clamping and rounding.
        int32_t value = equals ? ParseValue(equals + 1, end, entry) : ParseValue(end, end, entry);
        // firstValue keeps what the entry held just before its first item-based setting. After a
        // bare-number ApplySettingText, that is the number, not the table default. Later items
        // leave it alone, because isSet is then 1.
        if (!entry.isSet) entry.firstValue = entry.value;
        entry.value = value;
        entry.isSet = 1;
        // Called for every applied item, but call_once lets only the first call touch stdout.
        UnbufferStandardOutput();
        return;
    }
}

}  // namespace

// Returns the table value, except that for a debug category this thread's own level wins when it
// is set (not -1) and higher: table 2 with thread level 5 gives 5, thread level 1 gives 2.
// position must index a real entry; the range check only guards t_levels.
int32_t ConfigValue(ConfigPosition position) {
    int32_t value = Configurables[position].value;
    if (position >= 0 && position < DebugCategoryCount) {
        int32_t own = t_levels[position];
        if (own != -1 && own > value) return own;
    }
    return value;
}

// Exact, case-sensitive strcmp lookup over the ConfigurableCount entries, ending before the
// null-named sentinel; a null or unknown name gives -1.
int FindConfigurable(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < ConfigurableCount; ++i)
        if (std::strcmp(Configurables[i].name, name) == 0) return i;
    return -1;
}

bool IsConfigurableName(const char *name) { return FindConfigurable(name) >= 0; }

// Only names among the debug categories get a level. Any other name, known or not, gives -1, the
// same value a category holds by default, so -1 cannot tell an unknown name from an unset
// category.
int32_t DebugLevel(const char *category) {
    int position = FindConfigurable(category);
    if (position < 0 || position >= DebugCategoryCount) return -1;
    return ConfigValue(static_cast<ConfigPosition>(position));
}

// Sets this thread's override only. Passing -1 removes it, and a position outside the debug
// categories is ignored.
void SetThreadDebugLevel(ConfigPosition category, int32_t level) {
    if (category >= 0 && category < DebugCategoryCount) t_levels[category] = level;
}

void ApplySettingText(const char *text) {
    if (!text) return;
    // The '=' test covers the whole text, so any text without '=' takes this path. strtoll reads
    // an optional sign and the leading digits, so text with no digits, such as "db", gives 0 for
    // every category.
    if (!std::strchr(text, '=')) {
        // atoi's reading, but saturated to 32 bits instead of undefined on overflow.
        long long parsed = std::strtoll(text, nullptr, 10);
        int32_t level = parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : static_cast<int32_t>(parsed);
        // Only value changes here, not isSet or firstValue, so a later item for the same category
        // still records this level as its firstValue. Thread levels are untouched, and a higher
        // one still wins in ConfigValue.
        for (int i = 0; i < DebugCategoryCount; ++i) Configurables[i].value = level;
        UnbufferStandardOutput();
        return;
    }
    // Splits on commas and applies each piece in order, so a later item for the same name
    // overrides an earlier one. An empty piece, as between two adjacent commas, matches no name
    // and is skipped.
    const char *item = text;
    for (;;) {
        const char *comma = std::strchr(item, ',');
        const char *end = comma ? comma : item + std::strlen(item);
        ApplyItem(item, end);
        if (!comma) break;
        item = comma + 1;
    }
}

}  // namespace clientlib
