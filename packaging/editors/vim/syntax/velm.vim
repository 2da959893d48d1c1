" SPDX-License-Identifier: GPL-3.0-or-later
" Vim syntax file for WinVELM scenario scripts (.vlm, and script.txt from velm extract).
" The command alternation lists every command of the interpreter's command table; a test
" keeps it in step with the table.

if exists("b:current_syntax")
  finish
endif

syn match velmNumber "-\=\d\+"
syn match velmValue "\V\(@\|kA\|kS\|o2\[a-z]\)"
syn keyword velmElse else
syn match velmCommand "\V\(goff\|gon\|pst\|pwt\|pw\|pd\|pal\|pcm\|cls\|call\|o2u\|u2o\|rate\|roll\|ret\|line\|mask\|move\|tc\|t\|=@\|+@\|-@\|^@\|%@\|/@\|*@\|d\|j\|[\|]\|{\|}\)"
syn match velmLabel "#\d\+"
syn match velmEndMark "\\"
syn match velmComment ";.*$"

hi def link velmComment Comment
hi def link velmLabel Label
hi def link velmEndMark Special
hi def link velmNumber Number
hi def link velmValue Identifier
hi def link velmCommand Statement
hi def link velmElse Conditional

let b:current_syntax = "velm"
