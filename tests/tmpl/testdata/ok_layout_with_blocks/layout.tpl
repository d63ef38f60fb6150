{{define "layout"}}<html><head><title>{{block "title" .}}Default{{end}}</title></head>
<body>{{block "body" .}}{{end}}</body></html>{{end}}
