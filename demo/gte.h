/* Quenvar demo: the GTE through coprocessor 2 moves and its command words. */
#ifndef QUENVAR_DEMO_GTE_H
#define QUENVAR_DEMO_GTE_H

#define GTE_NAME_(reg) #reg
#define GTE_NAME(reg) GTE_NAME_(reg) /* register numbers may be given by macros */
#define GTE_DATA_SET(reg, value) __asm__ volatile("mtc2 %0, $" GTE_NAME(reg) "\n\tnop" : : "r"(value))
#define GTE_CTRL_SET(reg, value) __asm__ volatile("ctc2 %0, $" GTE_NAME(reg) "\n\tnop" : : "r"(value))
#define GTE_DATA_GET(reg)                                                  \
    ({                                                                     \
        u32 gte_v_;                                                        \
        __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(gte_v_));      \
        gte_v_;                                                            \
    })
#define GTE_COMMAND(word) __asm__ volatile("nop\n\tnop\n\t.word " #word)

#define GTE_RTPS() GTE_COMMAND(0x4A180001)  /* one vertex: perspective transform */
#define GTE_RTPT() GTE_COMMAND(0x4A280030)  /* three vertices */
#define GTE_NCLIP() GTE_COMMAND(0x4B400006) /* the winding of the last three screen points */
#define GTE_AVSZ4() GTE_COMMAND(0x4B68002E) /* average of four depths, for the ordering table */
#define GTE_NCCS() GTE_COMMAND(0x4B08041B)  /* a normal lit by the light matrix, times the colour */

#endif
